// A small program that the exchange tests start as a real child, so that they own its
// standard streams and can kill it. Usage:
//   vorn_exchange_helper run <RunSubprocess config as JSON, or null> [<held out> <held err>]
// runs the config through the launcher's runner and exits with the answered exit code; it
// prints nothing of its own, except the held texts: given to the console forwarders of
// standard output and error before the run, as the daemon's output without a line end.
#include <iostream>
#include <optional>
#include <string>

#include "exchange/ConsoleStreams.hpp"
#include "exchange/DaemonRpc.hpp"

int main(int argc, char** argv) {
  using namespace vorn;
  if ((argc != 3 && argc != 5) || std::string(argv[1]) != "run") {
    std::cerr << "usage: vorn_exchange_helper run <config> [<held out> <held err>]\n";
    return 2;
  }
  if (argc == 5) {
    ConsoleStreams::out().print(argv[3]);
    ConsoleStreams::err().print(argv[4]);
  }
  DaemonRpc::RunSubprocess request;
  if (std::string(argv[2]) != "null") request.config = DaemonRpc::configCodec().decode(argv[2]);
  return DaemonRpc::defaultRunSubprocessWithStreams()(request).exitCode;
}
