// Launch-or-connect against real helper processes: a stand-in daemon that takes daemonLock,
// writes processId and socketPort and listens on 127.0.0.1, and daemons that misbehave.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <deque>

#include "TestSupport.hpp"
#include "daemon/ServerLauncher.hpp"
#include "platform/ProcessHandle.hpp"
#include "shared/Error.hpp"

namespace vorn::ServerLauncher {
namespace {

using testing::helperPath;
using testing::readText;
using testing::TempDir;
using testing::waitUntil;
using testing::writeText;

const DaemonConfig kConfig{"1.4.0", "/opt/jdk", {"-Xss4m"}, {"central"}};

class ServerLauncherTest : public ::testing::TestWithParam<bool> {
 protected:
  bool useFileLocks() const { return GetParam(); }
  AbsolutePath dir() const { return AbsolutePath(tmp_.path()); }

  ~ServerLauncherTest() override {
    // Ask running stand-ins to exit, then reap (or kill) every child of this test.
    std::filesystem::remove(tmp_.path() / "processId");
    for (auto& c : children_) {
      waitUntil([&] { return c.tryWait().has_value(); }, 10000);
      c.terminate(true);
      c.wait();
    }
  }

  // A start function that runs the helper with `args` the way the launcher runs a daemon.
  StartFn starter(std::vector<std::string> args) {
    return [this, args]() -> LaunchedServer {
      ++starts_;
      children_.push_back(spawn(args));
      return LaunchedServer::OsProcess{children_.back().handle()};
    };
  }
  StartFn daemonStarter(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"daemon", tmp_.str(), useFileLocks() ? "true" : "false"};
    args.insert(args.end(), extra.begin(), extra.end());
    return starter(args);
  }
  platform::Subprocess spawn(std::vector<std::string> args) {
    platform::SpawnRequest job;
    job.argv = {helperPath()};
    job.argv.insert(job.argv.end(), args.begin(), args.end());
    job.workingDir = tmp_.path();
    job.out = platform::Redirect::toFile(tmp_.path() / "stdout");
    job.err = platform::Redirect::toFile(tmp_.path() / "stderr");
    return platform::Subprocess::spawn(job);
  }

  Launched launch(const StartFn& start, const DaemonConfig& config = kConfig,
                  bool openSocket = true, int32_t limit = 10000,
                  int64_t oldDaemonWait = kOldDaemonExitWaitMillis) {
    Locks locks = Locks::forDirectory(tmp_.str(), useFileLocks());
    launcherLockText_ = locks.launcherLock().toString();
    daemonLockText_ = locks.daemonLock().toString();
    log_.clear();
    logTimes_.clear();
    auto died = [](const ServerLaunchResult::ServerDied& d) {
      throw VornException("Server died during startup: " + d.toString());
    };
    auto log = [this](const std::string& line) {
      log_.push_back(line);
      logTimes_.push_back(platform::currentTimeMillis());
    };
    auto launched = launchOrConnectToServer(locks, dir(), limit, start, died, log, openSocket,
                                            config, oldDaemonWait);
    // Every way out gives the launcher lock back.
    EXPECT_TRUE(locks.launcherLock().probe());
    return launched;
  }

  static std::string greeting(Launched& l) {
    char buf[64] = {};
    size_t n = l.socket->read(buf, sizeof buf - 1);
    std::string s(buf, n);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  size_t countLog(const std::string& line) const {
    return static_cast<size_t>(std::count(log_.begin(), log_.end(), line));
  }
  // The lines that stand for repeats of `line`: "<line> (repeated N times)".
  size_t countRepeats(const std::string& line) const {
    return static_cast<size_t>(std::count_if(log_.begin(), log_.end(), [&](const std::string& l) {
      return l.rfind(line + " (repeated ", 0) == 0;
    }));
  }
  std::vector<std::string> logHead(size_t n) const {
    return {log_.begin(), log_.begin() + static_cast<long>(std::min(n, log_.size()))};
  }
  // The last `n` lines, leaving out the repeat counts written on the way out (a loaded machine
  // can make a status attempt repeat before the daemon has written its files).
  std::vector<std::string> logTail(size_t n) const {
    std::vector<std::string> lines;
    for (const auto& l : log_) {
      if (l.find(" (repeated ") == std::string::npos) lines.push_back(l);
    }
    return {lines.end() - static_cast<long>(std::min(n, lines.size())), lines.end()};
  }

  TempDir tmp_;
  std::deque<platform::Subprocess> children_;
  std::vector<std::string> log_;
  std::vector<int64_t> logTimes_;
  std::string launcherLockText_, daemonLockText_;
  int starts_ = 0;
};

TEST_P(ServerLauncherTest, StartsADaemonWhenNoneRuns) {
  Launched l = launch(daemonStarter());
  ASSERT_EQ(starts_, 1);
  const auto& child = children_.back();
  std::string server = "OsProcess(" + std::to_string(child.pid()) + ")";
  EXPECT_EQ(l.launchedServer, LaunchedServer(LaunchedServer::OsProcess{child.handle()}));
  ASSERT_TRUE(l.socket);
  EXPECT_EQ(greeting(l), std::to_string(child.pid()));
  EXPECT_EQ(l.port, std::stoi(readText(tmp_.path() / "socketPort")));
  EXPECT_EQ(logHead(7),
            (std::vector<std::string>{
                "Acquiring the launcher lock: " + launcherLockText_,
                "launchOrConnectToServer attempt",
                "Checking if the daemon lock is available: " + daemonLockText_,
                "The daemon lock is available, starting the server.",
                "The server has started: " + server,
                "Waiting for the server to take the daemon lock: " + daemonLockText_,
                "The server " + server + " has taken the daemon lock: " + daemonLockText_,
            }));
  // A connect tried before the daemon wrote socketPort runs the attempt again, which finds
  // the daemon running: its lines are written once more, after that first try, never counted
  // into lines written before.
  for (const std::string& line :
       {"Reading server port: " + tmp_.str(), std::string("Read server port"),
        "Connecting: " + std::to_string(l.port)}) {
    SCOPED_TRACE(line);
    EXPECT_GE(countLog(line), 1u);
    EXPECT_LE(countLog(line), 2u);
  }
  // The last connect logged is the one that succeeded. After a retry within the second the
  // log can end on a line of the second attempt that differs from the first ("Read PID: .."),
  // and the repeated connect may show only as its count.
  auto lastConnect = std::find_if(log_.rbegin(), log_.rend(), [](const std::string& line) {
    return line.rfind("Connecting: ", 0) == 0;
  });
  ASSERT_NE(lastConnect, log_.rend());
  const std::string connect = "Connecting: " + std::to_string(l.port);
  EXPECT_TRUE(*lastConnect == connect || lastConnect->rfind(connect + " (repeated ", 0) == 0)
      << *lastConnect;
  EXPECT_EQ(readText(tmp_.path() / "daemonLaunchFingerprint.json"), kConfig.toJsonText());
  EXPECT_EQ(l.toString(), "Launched(" + std::to_string(l.port) + ",Some(" +
                              l.socket->description() + ")," + server + ")");
  l.close();
  EXPECT_FALSE(l.socket->isOpen());
}

TEST_P(ServerLauncherTest, ReusesTheRunningDaemon) {
  Launched first = launch(daemonStarter());
  int64_t pid = children_.back().pid();
  Launched second = launch(daemonStarter());
  EXPECT_EQ(starts_, 1);
  EXPECT_EQ(greeting(second), std::to_string(pid));
  EXPECT_EQ(second.launchedServer, LaunchedServer(LaunchedServer::OsProcess{{pid, {}}}));
  EXPECT_EQ(logHead(7), (std::vector<std::string>{
                            "Acquiring the launcher lock: " + launcherLockText_,
                            "launchOrConnectToServer attempt",
                            "Checking if the daemon lock is available: " + daemonLockText_,
                            "The daemon lock is not available, there is already a server running.",
                            "Trying to read the process ID of a running daemon from " + tmp_.str() +
                                "/processId",
                            "Read PID: " + std::to_string(pid),
                            "Reading server port: " + tmp_.str(),
                        }));
}

TEST_P(ServerLauncherTest, ReplacesADaemonStartedWithOtherOptions) {
  launch(daemonStarter());
  auto& old = children_.front();
  DaemonConfig changed = kConfig;
  changed.jvmOpts = {"-Xss4m", "-Xmx1g"};
  Launched l = launch(daemonStarter(), changed);
  EXPECT_EQ(starts_, 2);
  EXPECT_TRUE(waitUntil([&] { return old.tryWait().has_value(); }));
  EXPECT_EQ(greeting(l), std::to_string(children_.back().pid()));
  EXPECT_EQ(logHead(5), (std::vector<std::string>{
                            "Acquiring the launcher lock: " + launcherLockText_,
                            "JVM options changed (List(-Xss4m) -> List(-Xss4m, -Xmx1g))",
                            "Terminating old daemon due to config mismatch: " + kConfig.toString() +
                                " -> " + changed.toString(),
                            "Old daemon terminated",
                            "launchOrConnectToServer attempt",
                        }));
  // The old daemon let go of its lock within the 5000 ms wait (it was not cut off by it).
  ASSERT_GE(logTimes_.size(), 4u);
  EXPECT_LT(logTimes_[3] - logTimes_[2], 5000);
  EXPECT_EQ(readText(tmp_.path() / "daemonLaunchFingerprint.json"), changed.toJsonText());
}

TEST_P(ServerLauncherTest, UnreadableFingerprintReusesTheDaemon) {
  launch(daemonStarter());
  writeText(tmp_.path() / "daemonLaunchFingerprint.json", R"({"vornVersion":"0"})");
  DaemonConfig changed = kConfig;
  changed.vornVersion = "9";
  launch(daemonStarter(), changed);
  EXPECT_EQ(starts_, 1);
  EXPECT_EQ(log_[1], "launchOrConnectToServer attempt");
}

TEST_P(ServerLauncherTest, DaemonThatDiesBeforeTakingTheLock) {
  try {
    launch(starter({"die-before-lock", "booting\n", ""}));
    FAIL();
  } catch (const VornException& e) {
    std::string server = "OsProcess(" + std::to_string(children_.back().pid()) + ")";
    EXPECT_EQ(std::string(e.what()),
              "Server died during startup: ServerDied(" + server +
                  ",ServerLaunchOutputs{Daemon stdout:\n\nbooting\n\n\nNo daemon stderr\n\n})");
    EXPECT_EQ(log_.back(), "The server " + server +
                               " failed to start: ServerLaunchOutputs{Daemon stdout:\n\nbooting\n"
                               "\n\nNo daemon stderr\n\n}");
  }
  EXPECT_EQ(starts_, 1);  // never started again within the call
}

TEST_P(ServerLauncherTest, AStartedDaemonIsWaitedForUntilTheLaunchLimit) {
  // Alive for 20 s without ever taking the lock: the wait for it ends with the launch limit,
  // and no second daemon is started beside it.
  try {
    launch(starter({"never-lock", "20000"}), kConfig, true, 300);
    FAIL();
  } catch (const VornException& e) {
    FAIL() << e.what();
  } catch (const RuntimeError&) {
    const std::string server = "OsProcess(" + std::to_string(children_.back().pid()) + ")";
    EXPECT_EQ(stackTraceText(std::current_exception()),
              "vorn::RuntimeError: server launch failed (timeout was 300ms)\n"
              "Caused by: vorn::RuntimeError: Failed to determine server status (timeout was "
              "100ms)\n"
              "Caused by: vorn::RuntimeError: The server " +
                  server + " did not take the daemon lock in time: " + daemonLockText_ + "\n");
  }
  EXPECT_EQ(starts_, 1);
  children_.back().terminate(true);
}

TEST_P(ServerLauncherTest, ADaemonKilledAfterTakingItsLockIsReplacedOnCleanFiles) {
  // The first daemon is killed once it holds the lock, before it writes anything; nobody reaps
  // it, as nobody reaps a launcher's daemon. The next one must not find its lock file.
  std::vector<bool> lockFileAtStart;
  const StartFn first = daemonStarter({"--die-after-lock-ms", "300"});
  const StartFn next = daemonStarter();
  const StartFn start = [&]() {
    lockFileAtStart.push_back(std::filesystem::exists(tmp_.path() / "daemonLock"));
    return starts_ == 0 ? first() : next();
  };
  Launched l = launch(start);
  EXPECT_EQ(starts_, 2);
  EXPECT_EQ(greeting(l), std::to_string(children_.back().pid()));
  ASSERT_EQ(lockFileAtStart.size(), 2u);
  // Whole-file locks keep their (empty) file; a PID lock file names its holder.
  if (!useFileLocks()) {
    EXPECT_FALSE(lockFileAtStart[1]) << "started beside a dead daemon's lock";
  }
}

TEST_P(ServerLauncherTest, AStartThatFailsIsLoggedOnceAndIsTheCause) {
  const StartFn start = [this]() -> LaunchedServer {
    ++starts_;
    throw IoError("Cannot run program \"java\": No such file or directory");
  };
  try {
    launch(start, kConfig, true, 300);
    FAIL();
  } catch (const RuntimeError&) {
    EXPECT_EQ(stackTraceText(std::current_exception()),
              "vorn::RuntimeError: server launch failed (timeout was 300ms)\n"
              "Caused by: vorn::RuntimeError: Failed to determine server status (timeout was "
              "100ms)\n"
              "Caused by: vorn::IoError: Cannot run program \"java\": No such file or directory\n");
  }
  // Still retried until the limit, but written once and then counted.
  EXPECT_GT(starts_, 1);
  const std::string failed =
      "The server could not be started: vorn::IoError: Cannot run program \"java\": No such "
      "file or directory";
  EXPECT_EQ(countLog(failed), 1u);
  EXPECT_GE(countRepeats(failed), 1u);
}

TEST_P(ServerLauncherTest, APortThatAnotherUserListensOnIsNeverSentAnything) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can listen as another user";
  children_.push_back(spawn({"listen-as-nobody"}));
  auto& stranger = children_.back();
  ASSERT_TRUE(waitUntil([&] { return readText(tmp_.path() / "stdout").starts_with("port "); }));
  const std::string port = readText(tmp_.path() / "stdout").substr(5, std::string::npos);
  const std::string portText = port.substr(0, port.find('\n'));
  // A daemon of ours holds the lock; its port file names the stranger's port.
  const char* behaviour = useFileLocks() ? "hold-file-lock" : "hold-pid-lock";
  platform::SpawnRequest job;
  job.argv = {helperPath(), behaviour, tmp_.str() + "/daemonLock"};
  job.out = platform::Redirect::toFile(tmp_.path() / "holder");
  children_.push_back(platform::Subprocess::spawn(job));
  ASSERT_TRUE(waitUntil([&] { return readText(tmp_.path() / "holder") == "locked\n"; }));
  writeText(tmp_.path() / "processId", std::to_string(children_.back().pid()));
  writeText(tmp_.path() / "socketPort", portText);
  try {
    launch(daemonStarter(), kConfig, true, 300);
    FAIL() << "connected to another user's port";
  } catch (const RuntimeError&) {
    EXPECT_EQ(stackTraceText(std::current_exception()),
              "vorn::RuntimeError: server launch failed (timeout was 300ms)\n"
              "Caused by: vorn::RuntimeError: Not connecting to port " +
                  portText + " of " + tmp_.str() +
                  "/socketPort: user 65534 listens on it, but the file belongs to user 0\n");
  }
  EXPECT_EQ(starts_, 0);
  EXPECT_EQ(readText(tmp_.path() / "stdout"), "port " + portText + "\n");

  // A port file of that user's own, as its daemon writes it: reached, from root too.
  ASSERT_EQ(::chown((tmp_.path() / "socketPort").c_str(), 65534, 65534), 0);
  Launched l = launch(daemonStarter(), kConfig, true, 300);
  EXPECT_EQ(l.port, std::stoi(portText));
  l.close();
  EXPECT_TRUE(waitUntil(
      [&] { return readText(tmp_.path() / "stdout").find("accepted") != std::string::npos; }));
  stranger.terminate(true);
  children_.back().terminate(true);
}

TEST_P(ServerLauncherTest, StaleFilesOfADeadDaemonStartANewOne) {
  platform::Subprocess gone = platform::Subprocess::spawn({{"/bin/true"}, {}, {}, {}, {}, {}});
  gone.wait();
  writeText(tmp_.path() / "processId", std::to_string(gone.pid()));
  writeText(tmp_.path() / "socketPort", "1");
  if (!useFileLocks()) writeText(tmp_.path() / "daemonLock", std::to_string(gone.pid()) + ":1");
  Launched l = launch(daemonStarter());
  EXPECT_EQ(starts_, 1);
  EXPECT_EQ(greeting(l), std::to_string(children_.back().pid()));
}

TEST_P(ServerLauncherTest, TheOldPortOfADeadDaemonIsNeverConnectedTo) {
  // Some other program now listens where the dead daemon did.
  int stranger = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(stranger, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(stranger, 16), 0);
  ASSERT_EQ(::getsockname(stranger, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  writeText(tmp_.path() / "processId", "999999999");
  writeText(tmp_.path() / "socketPort", std::to_string(ntohs(addr.sin_port)));

  Launched l = launch(daemonStarter());
  const int accepted = ::accept4(stranger, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(stranger);
  // Checked before reading the greeting: a stranger never sends one.
  ASSERT_EQ(accepted, -1) << "connected to a stranger";
  EXPECT_NE(l.port, ntohs(addr.sin_port));
  EXPECT_EQ(starts_, 1);
  EXPECT_EQ(greeting(l), std::to_string(children_.back().pid()));
}

TEST_P(ServerLauncherTest, NegativeProcessIdIsATestStub) {
  children_.push_back(
      spawn({"daemon", tmp_.str(), useFileLocks() ? "true" : "false", "--pid-text", "-1"}));
  auto& stub = children_.back();
  ASSERT_TRUE(waitUntil([&] { return readText(tmp_.path() / "processId") == "-1"; }));
  Launched l = launch(daemonStarter());
  EXPECT_EQ(starts_, 0);
  EXPECT_EQ(l.launchedServer, LaunchedServer(LaunchedServer::TestStub{}));
  // Once more when a connect came before the stand-in listened.
  EXPECT_GE(countLog("Read PID: -1"), 1u);
  EXPECT_EQ(greeting(l), std::to_string(stub.pid()));
  // The stub exits only once processId is gone.
  std::filesystem::remove(tmp_.path() / "processId");
}

TEST_P(ServerLauncherTest, RefusedConnectIsRetriedUntilTheDaemonListens) {
  Launched l = launch(daemonStarter({"--listen-delay-ms", "1000"}));
  EXPECT_EQ(starts_, 1);
  EXPECT_EQ(greeting(l), std::to_string(children_.back().pid()));
  // Each refused connect runs the launch attempt again; its lines are counted once they come
  // back as they were (the first attempt started the daemon, the next ones find it running).
  EXPECT_LE(countLog("Connecting: " + std::to_string(l.port)), 2u);
  EXPECT_LE(countLog("launchOrConnectToServer attempt"), 3u);
  EXPECT_GE(countRepeats("Connecting: " + std::to_string(l.port)), 1u);
  EXPECT_GE(countRepeats("launchOrConnectToServer attempt"), 1u);
}

TEST_P(ServerLauncherTest, WithoutOpenSocketFlagNothingConnects) {
  Launched l = launch(daemonStarter(), kConfig, false);
  EXPECT_FALSE(l.socket);
  EXPECT_EQ(countLog("Connecting: " + std::to_string(l.port)), 0u);
  EXPECT_EQ(logTail(1), std::vector<std::string>{"Read server port"});
  EXPECT_EQ(l.toString(),
            "Launched(" + std::to_string(l.port) + ",None," + l.launchedServer.toString() + ")");
  l.close();
}

TEST_P(ServerLauncherTest, HeldLockWithoutProcessIdTimesOut) {
  // A lock holder that never writes processId: every status attempt reads nothing.
  const char* behaviour = useFileLocks() ? "hold-file-lock" : "hold-pid-lock";
  children_.push_back(spawn({behaviour, tmp_.str() + "/daemonLock"}));
  ASSERT_TRUE(waitUntil([&] { return readText(tmp_.path() / "stdout") == "locked\n"; }));
  const int64_t before = platform::currentTimeMillis();
  try {
    launch(daemonStarter(), kConfig, true, 2500);
    FAIL();
  } catch (const VornException&) {
    FAIL() << "a time-out is no VornException";
  } catch (const RuntimeError& e) {
    EXPECT_STREQ(e.what(), "server launch failed (timeout was 2500ms)");
    EXPECT_EQ(stackTraceText(std::current_exception()),
              "vorn::RuntimeError: server launch failed (timeout was 2500ms)\n"
              "Caused by: vorn::RuntimeError: Failed to determine server status (timeout was "
              "833ms)\n");
  }
  EXPECT_GE(platform::currentTimeMillis() - before, 2500);
  EXPECT_EQ(starts_, 0);
  // Read again and again for 2.5 s, but written once and then about once a second.
  EXPECT_EQ(countLog("Read PID exception"), 1u);
  EXPECT_GE(countRepeats("Read PID exception"), 2u);
  EXPECT_LE(countRepeats("Read PID exception"), 5u);
  children_.front().terminate(true);
}

TEST_P(ServerLauncherTest, WithoutProcessIdTheStoredFingerprintIsNotCompared) {
  DaemonConfig older = kConfig;
  older.vornVersion = "0.9";
  writeText(tmp_.path() / "daemonLaunchFingerprint.json", older.toJsonText());
  launch(daemonStarter());
  EXPECT_EQ(starts_, 1);
  EXPECT_EQ(logHead(2), (std::vector<std::string>{
                            "Acquiring the launcher lock: " + launcherLockText_,
                            "launchOrConnectToServer attempt",
                        }));
  EXPECT_EQ(readText(tmp_.path() / "daemonLaunchFingerprint.json"), kConfig.toJsonText());
}

TEST_P(ServerLauncherTest, OldDaemonThatKeepsItsLockIsWaitedForAtMostTheLimit) {
  // An old daemon that ignores the removal of its processId and never lets go of its lock.
  const char* behaviour = useFileLocks() ? "hold-file-lock" : "hold-pid-lock";
  children_.push_back(spawn({behaviour, tmp_.str() + "/daemonLock"}));
  ASSERT_TRUE(waitUntil([&] { return readText(tmp_.path() / "stdout") == "locked\n"; }));
  writeText(tmp_.path() / "processId", std::to_string(children_.back().pid()));
  DaemonConfig older = kConfig;
  older.javaVersion = "/opt/jdk-old";
  writeText(tmp_.path() / "daemonLaunchFingerprint.json", older.toJsonText());
  try {
    launch(daemonStarter(), kConfig, true, 300, 800);
    FAIL() << "connected to a daemon that was told to exit";
  } catch (const RuntimeError& e) {
    EXPECT_STREQ(e.what(), "server launch failed (timeout was 300ms)");
  }
  EXPECT_EQ(starts_, 0);
  EXPECT_FALSE(std::filesystem::exists(tmp_.path() / "processId"));
  EXPECT_EQ(logHead(5), (std::vector<std::string>{
                            "Acquiring the launcher lock: " + launcherLockText_,
                            "Java version changed (/opt/jdk-old -> /opt/jdk)",
                            "Terminating old daemon due to config mismatch: " + older.toString() +
                                " -> " + kConfig.toString(),
                            "Old daemon terminated",
                            "launchOrConnectToServer attempt",
                        }));
  ASSERT_GE(logTimes_.size(), 4u);
  const int64_t waited = logTimes_[3] - logTimes_[2];
  EXPECT_GE(waited, 800);
  EXPECT_LT(waited, 800 + 1000);  // one 100 ms poll late at most, plus a loaded machine
  // With processId gone, each status attempt fails to read it until the limit runs out.
  EXPECT_EQ(countLog("Read PID exception"), 1u);
  EXPECT_GE(countRepeats("Read PID exception"), 1u);
  children_.front().terminate(true);
}

TEST_P(ServerLauncherTest, UnchangedSettingsThatAreNotUtf8KeepTheDaemon) {
  // Raw bytes from the environment: a Latin-1 option and Java-home path.
  const DaemonConfig raw{"1.4.0", "/opt/jdk-\xe9", {"-Dp=caf\xe9", "-Xss4m"}, {"central"}};
  Launched first = launch(daemonStarter(), raw);
  Launched second = launch(daemonStarter(), raw);
  EXPECT_EQ(starts_, 1);
  EXPECT_EQ(greeting(second), std::to_string(children_.back().pid()));
  EXPECT_EQ(log_[1], "launchOrConnectToServer attempt");
  // A real change among such bytes still restarts it.
  DaemonConfig changed = raw;
  changed.jvmOpts.push_back("-Dq=\xff");
  launch(daemonStarter(), changed);
  EXPECT_EQ(starts_, 2);
  EXPECT_EQ(log_[1],
            "JVM options changed (List(-Dp=caf\uFFFD, -Xss4m) -> List(-Dp=caf\uFFFD, "
            "-Xss4m, -Dq=\uFFFD))");
}

TEST_P(ServerLauncherTest, ProcessIdThatNeverParsesIsLoggedOnceThenCounted) {
  const char* behaviour = useFileLocks() ? "hold-file-lock" : "hold-pid-lock";
  children_.push_back(spawn({behaviour, tmp_.str() + "/daemonLock"}));
  ASSERT_TRUE(waitUntil([&] { return readText(tmp_.path() / "stdout") == "locked\n"; }));
  writeText(tmp_.path() / "processId", std::to_string(children_.back().pid()) + "\n");
  Locks locks = Locks::forDirectory(tmp_.str(), useFileLocks());
  auto log = [this](const std::string& line) { log_.push_back(line); };
  try {
    ensureServerIsRunning(locks, dir(), daemonStarter(), 2500, log, kConfig);
    FAIL() << "found a daemon through an unreadable processId";
  } catch (const RuntimeError& e) {
    EXPECT_STREQ(e.what(), "Failed to determine server status (timeout was 2500ms)");
  }
  EXPECT_EQ(starts_, 0);
  const std::string pidFile =
      "Trying to read the process ID of a running daemon from " + tmp_.str() + "/processId";
  const std::string held = "The daemon lock is not available, there is already a server running.";
  for (const std::string& line : {held, pidFile, std::string("Read PID exception")}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(countLog(line), 1u);
    // About once a second while it lasts, and the rest when the retry gives up.
    EXPECT_GE(countRepeats(line), 1u);
    EXPECT_LE(countRepeats(line), 4u);
  }
  EXPECT_LE(log_.size(), 16u);
  // Every attempt is still counted: the repeats add up to many more than were written.
  int64_t repeats = 0;
  for (const auto& l : log_) {
    const std::string prefix = "Read PID exception (repeated ";
    if (l.rfind(prefix, 0) == 0) repeats += std::stoll(l.substr(prefix.size()));
  }
  EXPECT_GT(repeats, 100);
  children_.front().terminate(true);
}

INSTANTIATE_TEST_SUITE_P(LockKinds, ServerLauncherTest, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "FileLocks" : "PidLocks"; });

}  // namespace
}  // namespace vorn::ServerLauncher
