// The daemon-mode driver's exchange, run in a real child (the helper program) against a daemon
// played by the test over a real loopback socket: the Initialize fields it fills in, the test
// hook that makes it fail on purpose, and a daemon line it cannot decode.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "launcher/BuildInfo.hpp"
#include "platform/LineIo.hpp"
#include "platform/Subprocess.hpp"
#include "platform/UniqueFd.hpp"
#include "shared/json/Json.hpp"
#include "support/FileText.hpp"
#include "support/TempDir.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::readText;

constexpr int kDeadlineSeconds = 20;
const std::string kReply = R"({"$type":"Response","data":[1,{"exitCode":7}]})";

// The daemon's end: listens on 127.0.0.1, port 0; every wait gives up after the deadline.
class FakeDaemon {
 public:
  FakeDaemon() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_.get(), 1) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(addr.sin_port);
  }
  int port() const { return port_; }

  // Takes the launcher's connection; false when none came before the deadline.
  bool accept() {
    pollfd p{listener_.get(), POLLIN, 0};
    if (::poll(&p, 1, kDeadlineSeconds * 1000) != 1) return false;
    connection_.reset(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    timeval tv{kDeadlineSeconds, 0};
    ::setsockopt(connection_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    reader_.emplace(platform::UniqueFd(::dup(connection_.get())));
    return connection_.valid();
  }
  // The launcher's next line; nullopt once it closed the connection.
  std::optional<std::string> readLine() { return reader_->readLine(); }
  void send(const std::string& line) {
    platform::writeAllToFd(connection_.get(), line + "\n", "send to the launcher");
  }

 private:
  platform::UniqueFd listener_;
  platform::UniqueFd connection_;
  std::optional<platform::LineReader> reader_;
  int port_ = 0;
};

class VornServerLauncherTest : public ::testing::Test {
 protected:
  // Starts the helper against the fake daemon; `terminal`: standard input and output on the
  // pseudo-terminal whose device is named, otherwise /dev/null and a file.
  platform::Subprocess start(int delay, std::optional<std::string> javaHome = std::nullopt,
                             std::optional<fs::path> terminal = std::nullopt) {
    platform::SpawnRequest job;
    job.argv = {VORN_SERVER_LAUNCHER_HELPER, std::to_string(daemon.port()), std::to_string(delay),
                daemonDir().string(), report().string()};
    if (javaHome) job.argv.push_back(*javaHome);
    job.in = terminal ? platform::Redirect::toFile(*terminal) : platform::Redirect::null();
    job.out = platform::Redirect::toFile(terminal ? *terminal : tmp.path() / "out");
    job.err = platform::Redirect::toFile(tmp.path() / "err");
    return platform::Subprocess::spawn(job);
  }
  fs::path daemonDir() const { return tmp.path() / "vorn-daemon"; }
  fs::path report() const { return tmp.path() / "report"; }
  // The Initialize line and the RunCommand request, answered with exit code 7.
  json::Json serveOneCommand() {
    EXPECT_TRUE(daemon.accept());
    std::optional<std::string> init = daemon.readLine();
    std::optional<std::string> ask = daemon.readLine();
    EXPECT_EQ(ask.value_or(""), R"({"$type":"Ask","data":{"$type":"RunCommand"}})");
    daemon.send(kReply);
    return init ? json::Json::parse(*init) : json::Json();
  }
  static int finish(platform::Subprocess& child) {
    if (auto code = child.waitFor(std::chrono::seconds(kDeadlineSeconds))) return *code;
    child.terminate(true);
    child.wait();
    return -1;
  }

  testing::TempDir tmp;
  FakeDaemon daemon;
};

TEST_F(VornServerLauncherTest, InitializeNamesTheClientAndItsJavaHome) {
  for (const std::optional<std::string>& javaHome :
       {std::optional<std::string>(), std::optional<std::string>("/opt/jdk-17")}) {
    SCOPED_TRACE(javaHome.value_or("no Java home"));
    FakeDaemon fresh;
    std::swap(daemon, fresh);
    platform::Subprocess child = start(-1, javaHome);
    json::Json init = serveOneCommand();
    ASSERT_EQ(finish(child), 7) << readText(tmp.path() / "err");
    EXPECT_EQ(init["interactive"], false);  // standard input and output are no terminal
    EXPECT_EQ(init["clientPid"], child.pid());
    EXPECT_EQ(init["clientVornVersion"], BuildInfo::vornVersion());
    EXPECT_EQ(init["clientJavaVersion"], javaHome.value_or(""));
    EXPECT_EQ(init["clientJvmOpts"], json::Json::array({"-Xss2m"}));
    EXPECT_EQ(init["args"], json::Json::array({"echo", "x"}));
    EXPECT_EQ(readText(report()), "code: 7\n");
  }
}

TEST_F(VornServerLauncherTest, UnderATerminalTheRunIsInteractive) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  platform::UniqueFd keepMaster(master), keepSlave(slave);
  const fs::path device = ::ttyname(slave);
  platform::Subprocess child = start(-1, std::nullopt, device);
  json::Json init = serveOneCommand();
  ASSERT_EQ(finish(child), 7) << readText(tmp.path() / "err");
  EXPECT_EQ(init["interactive"], true);
}

TEST_F(VornServerLauncherTest, TheTestHookFailsAfterItsDelayAndClosesTheConnection) {
  platform::Subprocess child = start(1);
  ASSERT_TRUE(daemon.accept());
  std::vector<std::string> lines;
  // The command may or may not have been asked before the connection went: either way it ends.
  while (auto line = daemon.readLine()) lines.push_back(*line);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(finish(child), 3);
  const std::string dir = daemonDir().string();
  EXPECT_EQ(readText(report()),
            "log: Force failure for testing in 1ms: " + dir +
                "\nerror: vorn::RuntimeError: Force failure for testing: " + dir + "\n");
  EXPECT_EQ(readText(tmp.path() / "err"), "");
}

TEST_F(VornServerLauncherTest, TheTestHookIsOffAtZeroAndBelow) {
  for (int delay : {0, -1}) {
    SCOPED_TRACE(delay);
    FakeDaemon fresh;
    std::swap(daemon, fresh);
    platform::Subprocess child = start(delay);
    serveOneCommand();
    EXPECT_EQ(finish(child), 7) << readText(tmp.path() / "err");
    EXPECT_EQ(readText(report()), "code: 7\n");
  }
}

TEST_F(VornServerLauncherTest, AnUndecodableDaemonLineGivesTheTraceAndOne) {
  platform::Subprocess child = start(-1);
  ASSERT_TRUE(daemon.accept());
  ASSERT_TRUE(daemon.readLine());
  ASSERT_TRUE(daemon.readLine());
  daemon.send("{not json");
  EXPECT_EQ(finish(child), 1);
  EXPECT_EQ(readText(report()), "code: 1\n");
  EXPECT_EQ(readText(tmp.path() / "err"),
            "vorn::json::JsonReadError: parse error at line 1, column 3: syntax error while "
            "parsing object key - invalid literal; last read: '{no'; expected string literal "
            "at $\n");
}

}  // namespace
}  // namespace vorn
