// fcntl whole-file locks, checked from a forked child where another process's view matters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/FileLockHandle.hpp"
#include "shared/Error.hpp"
#include "support/FileText.hpp"
#include "support/TempDir.hpp"

namespace vorn::platform {
namespace {

using testing::TempDir;

// Whether another process could take a classic record lock on the file right now (the kind
// the Java runtime takes), asked from a forked child.
bool freeForAnotherProcess(const std::filesystem::path& path) {
  // A process never conflicts with its own record locks, so a request made here would be granted
  // even while the lock is held. Only another process gets the real answer.
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(path.c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // Exit code 0 means the lock was granted, 1 that the open or the lock failed. The child's lock
    // ends with the child, so asking leaves the file as it was, and _exit keeps the child from
    // running the test program's exit handlers.
    _exit(fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(FileLockHandleTest, HeldLockIsSeenByOtherProcessesUntilReleased) {
  TempDir dir;
  auto path = dir.path() / "daemonLock";
  auto file = LockFile::open(path);
  EXPECT_TRUE(freeForAnotherProcess(path));
  {
    auto held = FileLockHandle::tryTake(file);
    ASSERT_TRUE(held);
    EXPECT_FALSE(freeForAnotherProcess(path));
  }
  EXPECT_TRUE(freeForAnotherProcess(path));
}

TEST(FileLockHandleTest, OnePerFileInThisProcess) {
  TempDir dir;
  auto path = dir.path() / "launcherLock";
  auto a = LockFile::open(path);
  auto b = LockFile::open(path);
  auto held = FileLockHandle::take(a);
  EXPECT_FALSE(FileLockHandle::tryTake(a));
  // b is a second open of the same path, so the check goes by the file and not by the LockFile
  // object. The kernel alone would not refuse it, since both requests come from one process.
  EXPECT_FALSE(FileLockHandle::tryTake(b));
  try {
    FileLockHandle::take(b);
    FAIL();
  } catch (const IllegalState& e) {
    EXPECT_EQ(std::string(e.what()),
              "Lock on " + path.string() + " is already held by this process");
  }
  held.release();
  EXPECT_TRUE(FileLockHandle::tryTake(b));
}

TEST(FileLockHandleTest, ClosingTheFileDropsItsLockButNotAnotherFilesLock) {
  TempDir dir;
  auto path = dir.path() / "daemonLock";
  auto a = LockFile::open(path);
  auto b = LockFile::open(path);
  auto held = FileLockHandle::tryTake(a);
  ASSERT_TRUE(held);
  // Under POSIX rules, closing any descriptor of a file drops every record lock the process has on
  // it. b is open on a's file, so its close must not cost a the lock.
  b->close();
  EXPECT_FALSE(freeForAnotherProcess(path));
  a->close();
  EXPECT_TRUE(freeForAnotherProcess(path));
  held->release();  // the file is closed: nothing to do
  auto c = LockFile::open(path);
  EXPECT_TRUE(FileLockHandle::tryTake(c));
  EXPECT_THROW(FileLockHandle::tryTake(a), IoError);
}

TEST(FileLockHandleTest, OpeningKeepsContentAndFailsWithThePath) {
  TempDir dir;
  auto path = dir.path() / "lock";
  std::ofstream(path) << "kept";
  LockFile::open(path);
  EXPECT_EQ(testing::readText(path), "kept");
  try {
    LockFile::open(dir.path() / "missing" / "lock");
    FAIL();
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open lock file " +
                                         (dir.path() / "missing" / "lock").string() +
                                         ": No such file or directory");
  }
}

TEST(FileLockHandleTest, KnowsWhetherItIsStillTheFileAtItsPath) {
  TempDir dir;
  auto path = dir.path() / "cacheLock";
  auto file = LockFile::open(path);
  EXPECT_TRUE(file->isStillAtPath());
  std::filesystem::remove(path);
  EXPECT_FALSE(file->isStillAtPath());
  auto again = LockFile::open(path);
  // A new file now has the old name, so it is not enough that the path exists: it must lead to the
  // very file that was opened.
  EXPECT_FALSE(file->isStillAtPath());
  EXPECT_TRUE(again->isStillAtPath());
  again->close();
  EXPECT_FALSE(again->isStillAtPath());
}

}  // namespace
}  // namespace vorn::platform
