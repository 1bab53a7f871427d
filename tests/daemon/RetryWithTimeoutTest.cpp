/*
 * Checks how retryWithTimeout treats each outcome of an attempt: a value ends it, no value or an
 * ordinary error leads to another run, and a VornException passes straight through. When time runs
 * out it raises a RuntimeError with the message and the limit, and the last error as cause.
 */
#include <gtest/gtest.h>

#include "daemon/RetryWithTimeout.hpp"
#include "shared/Error.hpp"

namespace vorn::ServerLauncher {
namespace {

TEST(RetryWithTimeoutTest, NoValueRunsAgainUntilAValueComes) {
  int runs = 0;
  std::function<std::optional<int>()> attempt = [&]() -> std::optional<int> {
    if (++runs < 5) return std::nullopt;
    return 42;
  };
  EXPECT_EQ(retryWithTimeout<int>(10000, "m", attempt), 42);
  EXPECT_EQ(runs, 5);
}

TEST(RetryWithTimeoutTest, OtherErrorsAreRetriedAndBecomeTheCause) {
  int runs = 0;
  std::function<std::optional<int>()> attempt = [&]() -> std::optional<int> {
    ++runs;
    throw IoError("Connection refused");
  };
  try {
    retryWithTimeout<int>(30, "server launch failed", attempt);
    // VornException is caught first to tell it apart from the expected RuntimeError.
    FAIL();
  } catch (const VornException&) {
    FAIL() << "a time-out is no VornException";
  } catch (const RuntimeError& e) {
    EXPECT_STREQ(e.what(), "server launch failed (timeout was 30ms)");
    ASSERT_TRUE(e.cause());
    EXPECT_EQ(stackTraceText(e.cause()), "vorn::IoError: Connection refused\n");
  }
  // How many runs fit into 30 ms depends on the machine, so only the lower bound is checked.
  EXPECT_GE(runs, 1);
}

TEST(RetryWithTimeoutTest, AnAttemptAfterErrorsCanStillSucceed) {
  int runs = 0;
  std::function<std::optional<int>()> attempt = [&]() -> std::optional<int> {
    if (++runs < 3) throw IoError("Connection refused");
    // The third run returns a value, so the two errors before it are dropped and not raised.
    return 7;
  };
  EXPECT_EQ(retryWithTimeout<int>(60000, "m", attempt), 7);
  EXPECT_EQ(runs, 3);
}

TEST(RetryWithTimeoutTest, VornExceptionPassesAtOnce) {
  int runs = 0;
  std::function<std::optional<int>()> attempt = [&]() -> std::optional<int> {
    ++runs;
    throw VornException("Server died during startup: x");
  };
  try {
    retryWithTimeout<int>(10000, "m", attempt);
    ADD_FAILURE() << "no error";
  } catch (const VornException& e) {
    EXPECT_EQ(std::string(e.what()), "Server died during startup: x");
  }
  // With a limit of 10000 there was time for more runs, so a count of one shows that the error was
  // not retried.
  EXPECT_EQ(runs, 1);
}

TEST(RetryWithTimeoutTest, ZeroLimitRunsNothing) {
  int runs = 0;
  std::function<std::optional<int>()> attempt = [&]() -> std::optional<int> {
    ++runs;
    return 1;
  };
  // A negative limit acts like zero and is printed as given, "-5ms". With no attempt made there is
  // no error to become the cause.
  for (int64_t limit : {0, -5}) {
    SCOPED_TRACE(limit);
    try {
      retryWithTimeout<int>(limit, "Failed to determine server status", attempt);
      FAIL();
    } catch (const RuntimeError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Failed to determine server status (timeout was " + std::to_string(limit) + "ms)");
      EXPECT_FALSE(e.cause());
    }
  }
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace vorn::ServerLauncher
