// The per-file download lock: its failures are errors naming the lock, never a wait for ever.
#include <gtest/gtest.h>

#include "resolver/cache/CacheLock.hpp"
#include "shared/Error.hpp"
#include "support/TempDir.hpp"

namespace vorn::resolver {
namespace {

namespace fs = std::filesystem;

TEST(CacheLockTest, RefusesWhatItCannotTake) {
  testing::TempDir tmp;
  const fs::path file = tmp.write("file", "x");
  try {
    CacheLock::acquire(file / "a.jar.lock");
    FAIL() << "locked";
  } catch (const IoError& e) {
    EXPECT_EQ(*e.message(), "Cannot create folder " + file.string() + ": Not a directory");
  }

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
  auto again = CacheLock::acquire(lockFile);  // not held by this thread any more
  EXPECT_TRUE(fs::exists(lockFile));
}

}  // namespace
}  // namespace vorn::resolver
