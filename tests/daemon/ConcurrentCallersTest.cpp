// Many launcher-side callers, each a process of its own, on one daemon directory at once.
#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <sstream>

#include "TestSupport.hpp"
#include "platform/ProcessHandle.hpp"

namespace vorn {
namespace {

using testing::HelperChild;
using testing::readText;
using testing::TempDir;
using testing::waitUntil;

// The parameter is handed to the callers as their useFileLocks argument: true for file locks,
// false for PID locks.
class ConcurrentCallersTest : public ::testing::TestWithParam<bool> {};

TEST_P(ConcurrentCallersTest, ExactlyOneDaemonStartsAndEveryCallerConnectsToIt) {
  TempDir outs;
  TempDir daemonDir;
  constexpr int kCallers = 8;
  // A deque never relocates its elements when growing at the end, so running children stay where
  // they were built.
  std::deque<HelperChild> callers;
  for (int i = 0; i < kCallers; ++i) {
    auto n = std::to_string(i);
    // All callers are spawned before the first is waited for, so that their attempts can overlap.
    callers.emplace_back(std::vector<std::string>{"launch-or-connect", daemonDir.str(),
                                                  GetParam() ? "true" : "false"},
                         outs.path() / ("out" + n), outs.path() / ("err" + n));
  }
  int started = 0;
  std::set<std::string> daemons;
  for (int i = 0; i < kCallers; ++i) {
    SCOPED_TRACE(i);
    auto& c = callers[static_cast<size_t>(i)];
    ASSERT_TRUE(waitUntil([&] { return c.process().tryWait().has_value(); }, 60000));
    EXPECT_EQ(c.process().wait(), 0) << readText(outs.path() / ("err" + std::to_string(i)));
    std::istringstream lines(c.output());
    for (std::string line; std::getline(lines, line);) {
      // A caller prints "started" only when it launches a daemon itself, and "connected <pid>"
      // with the pid the daemon answered.
      if (line == "started") ++started;
      // "connected " is 10 characters long, so the rest is the pid; equal pids collapse into one
      // set entry.
      if (line.rfind("connected ", 0) == 0) daemons.insert(line.substr(10));
    }
  }
  EXPECT_EQ(started, 1);
  // Fatal on failure, because the next lines read the set's first entry.
  ASSERT_EQ(daemons.size(), 1u);
  int64_t pid = std::stoll(*daemons.begin());
  EXPECT_EQ(readText(daemonDir.path() / "processId"), *daemons.begin());
  // Stop the daemon: it exits once processId is gone.
  std::filesystem::remove(daemonDir.path() / "processId");
  EXPECT_TRUE(waitUntil([&] { return !platform::processExists(pid); }));
}

INSTANTIATE_TEST_SUITE_P(LockKinds, ConcurrentCallersTest, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "FileLocks" : "PidLocks"; });

}  // namespace
}  // namespace vorn
