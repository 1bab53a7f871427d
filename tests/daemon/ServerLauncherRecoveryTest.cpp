// Launch-or-connect when things go wrong: daemons that die, hang or fail to start, and the files
// of a daemon directory that can no longer be trusted (stale, foreign, unparsable).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ServerLauncherFixture.hpp"
#include "shared/Error.hpp"

namespace vorn::ServerLauncher {
namespace {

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

}  // namespace
}  // namespace vorn::ServerLauncher
