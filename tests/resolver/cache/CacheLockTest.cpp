// The per-file download lock: its failures are errors naming the lock, never a wait for ever.
#include <gtest/gtest.h>

#include <future>

#include "resolver/cache/CacheLock.hpp"
#include "shared/Error.hpp"
#include "support/TempDir.hpp"

namespace vorn::resolver {
namespace {

namespace fs = std::filesystem;

TEST(CacheLockTest, TryingNeverWaitsAndAReleasedLockIsFreeAgain) {
  testing::TempDir tmp;
  fs::path file = tmp.path() / "a" / "x.jar.lock";
  // The probe must run on a thread of its own, because a second try on the holding thread throws
  // instead of returning empty. With std::launch::async the lambda can't be deferred to the thread
  // that calls get(). A lock the probe does win is a temporary, released before the result comes
  // back.
  auto tryElsewhere = [&] {
    return std::async(std::launch::async, [&] { return CacheLock::tryAcquire(file).has_value(); })
        .get();
  };
  {
    std::optional<CacheLock> held = CacheLock::tryAcquire(file);
    ASSERT_TRUE(held);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(tryElsewhere());  // another holder in this process
    try {
      CacheLock::tryAcquire(file);
      ADD_FAILURE() << "this thread would wait for itself";
    } catch (const IllegalState& e) {
      EXPECT_EQ(e.message(), "Lock " + file.string() + " is already held by this thread");
    }
  }
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(tryElsewhere());
  // This can succeed only because the probe above has already given its lock back.
  CacheLock again = CacheLock::acquire(file);
  EXPECT_FALSE(tryElsewhere());
}

TEST(CacheLockTest, RefusesWhatItCannotTake) {
  testing::TempDir tmp;
  // A regular file stands where the lock's parent folder would have to be, so creating that folder
  // fails with "Not a directory".
  const fs::path file = tmp.write("file", "x");
  try {
    CacheLock::acquire(file / "a.jar.lock");
    FAIL() << "locked";
  } catch (const IoError& e) {
    EXPECT_EQ(*e.message(), "Cannot create folder " + file.string() + ": Not a directory");
  }

  // The folder "sub" doesn't exist yet; acquire creates it before the lock file.
  const fs::path lockFile = tmp / "sub" / "a.jar.lock";
  auto held = CacheLock::acquire(lockFile);
  EXPECT_TRUE(fs::exists(lockFile));
  try {
    CacheLock::acquire(lockFile);
    FAIL() << "locked twice";
  } catch (const IllegalState& e) {
    EXPECT_EQ(*e.message(), "Lock " + lockFile.string() + " is already held by this thread");
  }
}

TEST(CacheLockTest, RemovesItsFileOnRelease) {
  testing::TempDir tmp;
  const fs::path lockFile = tmp / "a.jar.lock";
  { auto held = CacheLock::acquire(lockFile); }
  EXPECT_FALSE(fs::exists(lockFile));
  // If release removed the file but kept the thread's claim, this would throw IllegalState.
  auto again = CacheLock::acquire(lockFile);  // not held by this thread any more
  EXPECT_TRUE(fs::exists(lockFile));
}

}  // namespace
}  // namespace vorn::resolver
