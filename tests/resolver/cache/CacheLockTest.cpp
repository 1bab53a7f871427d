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
  CacheLock again = CacheLock::acquire(file);
  EXPECT_FALSE(tryElsewhere());
}

}  // namespace
}  // namespace vorn::resolver
