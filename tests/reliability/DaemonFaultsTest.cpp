// The daemon killed or stopped under a waiting launcher, a launcher killed while it holds the
// launcher lock, and a stale socketPort: nothing hangs, nothing spins, the next run recovers.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "Background.hpp"
#include "daemon/Locks.hpp"
#include "platform/Clock.hpp"
#include "support/FileText.hpp"
#include "support/WaitUntil.hpp"

namespace vorn::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Breaks a daemon or a launcher at a chosen moment with signals, then checks how the waiting
// launcher ends and whether the next run works. Each test first waits for a visible sign, such as
// flushed output or a taken lock, so that the signal lands in the intended state. Comparing daemon
// pids before and after tells a replaced daemon from one that survived.
std::string pidOf(const VornRunResult& r) {
  return r.out.starts_with("pid ") ? r.out.substr(4, r.out.find('\n') - 4) : "";
}

TEST(DaemonFaultsTest, ADaemonKilledMidCommandIsReportedAndReplaced) {
  for (bool fileLocks : {false, true}) {
    SCOPED_TRACE(fileLocks ? "--use-file-locks" : "PID locks");
    Workspace ws;
    Background busy(ws, "busy",
                    withKind(fileLocks, {"echo", "started", ";", "flush", ";", "sleep", "30000"}));
    // The flushed line proves that the command is running in the daemon. A signal sent earlier
    // would test the daemon's start instead.
    ASSERT_TRUE(waitUntil([&] { return busy.out() == "started\n"; }, 30000)) << busy.err();
    auto old = ws.daemonPid();
    ASSERT_TRUE(old);
    ASSERT_TRUE(signalDaemon(ws, SIGKILL));
    const int64_t killedAt = platform::currentTimeMillis();
    // The limit is far above the 2000 ms demanded below, so a slow launcher is reported with its
    // time and a hanging one separately.
    auto code = busy.finish(milliseconds(10000));
    const int64_t took = platform::currentTimeMillis() - killedAt;
    ASSERT_TRUE(code) << "the launcher still waits 10 s after the daemon died";
    EXPECT_EQ(*code, 1);
    EXPECT_LT(took, 2000);
    EXPECT_NE(busy.err().find("Vorn daemon terminated unexpectedly."), std::string::npos)
        << busy.err();
    // Output sent before the kill is kept, and the line appears once, so the command wasn't run
    // again.
    EXPECT_EQ(busy.out(), "started\n");

    VornRunResult next = ws.run(withKind(fileLocks, {"pid"}));
    ASSERT_EQ(next.exitCode, 0) << next.describe();
    EXPECT_NE(pidOf(next), std::to_string(*old));
    EXPECT_EQ(pidOf(next), std::to_string(ws.daemonPid().value_or(-1)));
  }
}

// Sends SIGCONT to the daemon on every way out, so that a failed check leaves nothing stopped.
struct ContinueOnExit {
  int64_t pid;
  ~ContinueOnExit() { ::kill(static_cast<pid_t>(pid), SIGCONT); }
};

TEST(DaemonFaultsTest, AStoppedDaemonNeitherSpinsTheLauncherNorLosesTheCommand) {
  Workspace ws;
  Background waiting(ws, "waiting",
                     {"echo", "before", ";", "flush", ";", "sleep", "300", ";", "bytes", "50000",
                      "100", ";", "echo", "after"});
  // By now the command is in its 300 ms sleep or about to enter it, so the stop is meant to land
  // before the bulk output.
  ASSERT_TRUE(waitUntil([&] { return waiting.out() == "before\n"; }, 30000)) << waiting.err();
  auto pid = ws.daemonPid();
  ASSERT_TRUE(pid);
  ASSERT_EQ(::kill(static_cast<pid_t>(*pid), SIGSTOP), 0);
  // Declared only once the stop has succeeded; from here on a failed ASSERT, which returns from
  // the test, still resumes the daemon.
  ContinueOnExit resume{*pid};
  const double cpuBefore = cpuSeconds(waiting.pid());
  std::this_thread::sleep_for(milliseconds(2000));
  const double cpuOver = cpuSeconds(waiting.pid()) - cpuBefore;
  // 0.2 s of CPU over a 2 s pause is a tenth of one core; a launcher polling without a wait would
  // use close to the full 2 s.
  EXPECT_LT(cpuOver, 0.2) << "the launcher burnt CPU while the daemon was stopped";
  EXPECT_EQ(waiting.out(), "before\n");
  ::kill(static_cast<pid_t>(*pid), SIGCONT);

  auto code = waiting.finish(milliseconds(30000));
  ASSERT_TRUE(code) << waiting.err();
  EXPECT_EQ(*code, 0) << waiting.err();
  std::string bulk;
  // Rebuilds the expected 50000 bytes: 500 lines of 99 x's and a newline. The last byte is a
  // newline too, so "after" starts a line of its own.
  for (int i = 1; i <= 50000; ++i) bulk += (i % 100 == 0) ? '\n' : 'x';
  EXPECT_EQ(waiting.out(), "before\n" + bulk + "after\n");
  EXPECT_EQ(ws.daemonPid(), pid);
}

TEST(DaemonFaultsTest, ALauncherKilledWhileHoldingTheLauncherLockHoldsUpNobody) {
  for (bool fileLocks : {false, true}) {
    SCOPED_TRACE(fileLocks ? "--use-file-locks" : "PID locks");
    Workspace ws;
    fs::create_directories(ws.daemonDir());
    // A daemon lock held by the test, with no processId: the first launcher waits for the
    // daemon to appear while it keeps the launcher lock.
    Locks held = Locks::forDirectory(ws.daemonDir().string(), fileLocks);
    auto daemonLock = held.daemonLock().tryLock();
    ASSERT_TRUE(daemonLock->isLocked());
    Background first(ws, "first", withKind(fileLocks, {"echo", "first"}));
    Locks probe = Locks::forDirectory(ws.daemonDir().string(), fileLocks);
    // The wait ends when probe() returns false, the sign that the first launcher now has the
    // launcher lock.
    ASSERT_TRUE(waitUntil([&] { return !probe.launcherLock().probe(); }, 20000)) << first.err();
    // The kill comes before the release: with the daemon lock free, the first launcher could get
    // on with its start and give up the lock normally.
    first.kill();
    daemonLock->release();

    const int64_t startedAt = platform::currentTimeMillis();
    VornRunResult next =
        ws.run(withKind(fileLocks, {"echo", "next"}), std::nullopt, milliseconds(30000));
    const int64_t took = platform::currentTimeMillis() - startedAt;
    ASSERT_EQ(next.exitCode, 0) << next.describe();
    EXPECT_EQ(next.out, "next\n");
    // Starting a daemon takes a JVM start; waiting out a lock would take far longer.
    EXPECT_LT(took, 8000);
  }
}

struct StalePortCase {
  const char* name;
  // Selects the port written to socketPort: the stranger's own, or one on which nothing listens.
  bool strangerListens;
};

TEST(DaemonFaultsTest, AStaleSocketPortNeverReachesAStranger) {
  const StalePortCase cases[] = {{"a stranger listens", true}, {"nothing listens", false}};
  for (const auto& c : cases) {
    for (bool fileLocks : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (fileLocks ? ", --use-file-locks" : ", PID locks"));
      Workspace ws;
      ws.env.set("VORN_RELIABILITY_SECRET", "do-not-leak-7f3a");
      VornRunResult first = ws.run(withKind(fileLocks, {"pid"}));
      ASSERT_EQ(first.exitCode, 0) << first.describe();
      // The daemon dies without tidying up: processId and socketPort stay behind.
      auto old = ws.daemonPid();
      ASSERT_TRUE(old);
      ASSERT_TRUE(signalDaemon(ws, SIGKILL));
      // SIGKILL takes effect asynchronously. Without this wait the next run could still meet the
      // old process alive.
      ASSERT_TRUE(waitUntil([&] { return !processAlive(*old); }, 10000));
      Stranger stranger;
      const int port = c.strangerListens ? stranger.port() : unusedPort();
      writeText(ws.daemonDir() / "socketPort", std::to_string(port));

      // Printing the variable proves that its value did travel with the command to the new daemon,
      // which gives the check for it in the stranger's received bytes its meaning.
      VornRunResult next = ws.run(withKind(fileLocks, {"env", "VORN_RELIABILITY_SECRET"}),
                                  std::nullopt, milliseconds(30000));
      EXPECT_EQ(stranger.connections(), 0);
      ASSERT_EQ(next.exitCode, 0) << next.describe() << "\n--- launcher log\n" << ws.launcherLog();
      EXPECT_EQ(next.out, "env VORN_RELIABILITY_SECRET=do-not-leak-7f3a\n");
      EXPECT_EQ(stranger.received().find("do-not-leak"), std::string::npos);
      // The stale port must have been replaced in the file, or later launchers would read it
      // again.
      EXPECT_NE(readText(ws.daemonDir() / "socketPort"), std::to_string(port));
    }
  }
}

}  // namespace
}  // namespace vorn::testing
