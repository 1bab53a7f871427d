// The launcher's side of one daemon session in a process of its own, so that tests own its
// standard streams (a terminal or not) and its process id:
//   vorn_server_launcher_helper <port> <test-hook delay ms> <daemon dir> <report file> [<java
//   home>]
// connects to 127.0.0.1:<port> and runs VornServerLauncher::runRpc there. The report file gets
// "log: <text>" for each log line, then "code: <n>" or "error: <type>: <message>" (exit 3).
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "exchange/VornServerLauncher.hpp"
#include "platform/TcpSocket.hpp"
#include "shared/DecimalText.hpp"
#include "shared/Error.hpp"

int main(int argc, char** argv) {
  using namespace vorn;
  if (argc != 5 && argc != 6) {
    std::cerr << "usage: vorn_server_launcher_helper <port> <delay> <daemon dir> <report> "
                 "[<java home>]\n";
    return 2;
  }
  const auto port = DecimalText::parseInt32(argv[1]);
  const auto delay = DecimalText::parseInt32(argv[2]);
  if (!port || !delay) return 2;
  std::string report;
  int code = 3;
  try {
    std::optional<AbsolutePath> javaHome;
    if (argc == 6) javaHome = AbsolutePath(std::filesystem::path(argv[5]));
    VornServerLauncher launcher(
        std::nullopt, EnvMap{{"VORN_HELPER", "1"}}, {"echo", "x"}, *delay, false,
        [](const AbsolutePath&, Locks&) -> LaunchedServer { return LaunchedServer::TestStub{}; },
        "0.0.1", {"-Xss2m"}, {"file:/repo"});
    platform::TcpSocket socket = platform::TcpSocket::connectLoopback(*port);
    code = launcher.runRpc(socket, javaHome, AbsolutePath(std::filesystem::path(argv[3])),
                           [&](const std::string& text) { report += "log: " + text + "\n"; });
    report += "code: " + std::to_string(code) + "\n";
  } catch (const Error& e) {
    report += "error: " + e.typeName() + ": " + e.message().value_or("") + "\n";
    code = 3;
  }
  std::ofstream(argv[4]) << report;
  return code;
}
