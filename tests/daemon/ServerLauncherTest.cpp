// Launch-or-connect against real helper processes: a stand-in daemon that takes daemonLock,
// writes processId and socketPort and listens on 127.0.0.1; started, reused, replaced, and
// waited for. The failures and untrusted files are in ServerLauncherRecoveryTest.
#include <gtest/gtest.h>

#include "ServerLauncherFixture.hpp"
#include "shared/Error.hpp"

namespace vorn::ServerLauncher {
namespace {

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

// One instantiation for the suite's tests in every file: PID locks, then file locks.
INSTANTIATE_TEST_SUITE_P(LockKinds, ServerLauncherTest, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "FileLocks" : "PidLocks"; });

}  // namespace
}  // namespace vorn::ServerLauncher
