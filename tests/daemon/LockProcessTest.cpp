// Locks seen across real processes: a holder in a helper child, the probe here, and the race
// of many PID-lock takers over invalid lock files.
#include <gtest/gtest.h>

#include <deque>
#include <sstream>

#include "TestSupport.hpp"
#include "daemon/FileLock.hpp"
#include "daemon/PidLock.hpp"

namespace vorn {
namespace {

using testing::HelperChild;
using testing::readText;
using testing::TempDir;
using testing::waitUntil;

TEST(LockProcessTest, HolderInAnotherProcessIsSeenByProbeAndTryLock) {
  TempDir dir;
  struct Kind {
    const char* behaviour;
    std::function<std::unique_ptr<Lock>(const std::string&)> make;
  };
  const Kind kinds[] = {
      {"hold-pid-lock", [](const std::string& p) { return std::make_unique<PidLock>(p); }},
      {"hold-file-lock", [](const std::string& p) { return std::make_unique<FileLock>(p); }},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.behaviour);
    std::string path = dir.str() + "/" + k.behaviour;
    auto lock = k.make(path);
    {
      HelperChild holder({k.behaviour, path}, dir.path() / "out", dir.path() / "err");
      ASSERT_TRUE(holder.waitForOutput("locked\n"));
      EXPECT_FALSE(lock->probe());
      EXPECT_FALSE(lock->tryLock()->isLocked());
      EXPECT_EQ(lock->tryLockOption(), nullptr);
    }
    // The holder was killed without releasing: its lock no longer counts.
    EXPECT_TRUE(lock->probe());
    auto taken = lock->tryLock();
    EXPECT_TRUE(taken->isLocked());
  }
}

TEST(LockProcessTest, PidLockWaitsForTheHolderToGo) {
  TempDir dir;
  std::string path = dir.str() + "/launcherLock";
  PidLock lock(path);
  auto holder = std::make_unique<HelperChild>(std::vector<std::string>{"hold-pid-lock", path},
                                              dir.path() / "out", dir.path() / "err");
  ASSERT_TRUE(holder->waitForOutput("locked\n"));
  std::thread killer([&] {
    platform::sleepMillis(200);
    holder.reset();
  });
  auto taken = lock.lock();
  killer.join();
  EXPECT_EQ(readText(path), lock.createLockContent());
}

TEST(LockProcessTest, ClosingAnotherOpenFileOfTheLockKeepsTheLock) {
  TempDir dir;
  std::string path = dir.str() + "/daemonLock";
  FileLock a(path);
  auto held = a.lock();
  {
    FileLock b(path);  // opens the same file, then closes it
    b.close();
  }
  HelperChild probe({"probe-file-lock", path}, dir.path() / "out", dir.path() / "err");
  ASSERT_TRUE(probe.waitForOutput("\n"));
  EXPECT_EQ(probe.output(), "held\n");
}

TEST(LockProcessTest, ConcurrentPidLockTakersNeverOverlap) {
  TempDir dir;
  std::string path = dir.str() + "/launcherLock";
  std::deque<HelperChild> takers;
  constexpr int kTakers = 12;
  for (int i = 0; i < kTakers; ++i) {
    auto n = std::to_string(i);
    takers.emplace_back(std::vector<std::string>{"contend-pid-lock", path, "40"},
                        dir.path() / ("out" + n), dir.path() / ("err" + n));
  }
  for (int i = 0; i < kTakers; ++i) {
    SCOPED_TRACE(i);
    auto& t = takers[static_cast<size_t>(i)];
    ASSERT_TRUE(waitUntil([&] { return t.process().tryWait().has_value(); }, 120000));
    EXPECT_EQ(t.process().wait(), 0) << readText(dir.path() / ("err" + std::to_string(i)));
    EXPECT_EQ(t.output(), "done\n");
  }
}

TEST(LockProcessTest, PidLocksWorkWhereTheLockFolderCannotBeGuarded) {
  namespace fs = std::filesystem;
  using fs::perms;
  TempDir dir;
  // Run as root, the helper becomes "nobody", for whom the folder permissions below hold.
  fs::permissions(dir.path(), perms::owner_all | perms::group_exec | perms::others_exec);
  const fs::path daemonDir = dir.path() / "vorn-daemon";
  fs::create_directory(daemonDir);
  // Files can be made in it, but it cannot be opened for reading, so no flock on it either.
  fs::permissions(daemonDir, perms::owner_write | perms::owner_exec | perms::group_write |
                                 perms::group_exec | perms::others_write | perms::others_exec);
  HelperChild caller({"launch-or-connect-as-nobody", daemonDir.string()}, dir.path() / "out",
                     dir.path() / "err");
  ASSERT_TRUE(waitUntil([&] { return caller.process().tryWait().has_value(); }, 60000));
  const int code = caller.process().wait();
  if (code == 77) GTEST_SKIP() << readText(dir.path() / "err");
  ASSERT_EQ(code, 0) << readText(dir.path() / "err");

  std::vector<std::string> connected, notices, log;
  std::istringstream lines(caller.output());
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("connected ", 0) == 0) connected.push_back(line);
    if (line.rfind("log: ", 0) == 0) log.push_back(line.substr(5));
    if (line.find("without the lock folder guard") != std::string::npos) notices.push_back(line);
  }
  ASSERT_EQ(connected.size(), 2u) << caller.output();
  EXPECT_EQ(connected[0], connected[1]);  // the second run found the daemon of the first
  // Logged once in the process, right after the launcher lock was taken.
  ASSERT_EQ(notices.size(), 1u) << caller.output();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[1],
            "PID lock files are taken without the lock folder guard: Cannot open "
            "directory " +
                daemonDir.string() + ": Permission denied");
}

}  // namespace
}  // namespace vorn
