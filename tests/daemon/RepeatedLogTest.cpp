#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daemon/RepeatedLog.hpp"

namespace vorn::ServerLauncher {
namespace {

TEST(RepeatedLogTest, ARunOfLinesThatComesBackIsCountedInTheOrderItHappened) {
  std::vector<std::string> written;
  int64_t now = 0;
  RepeatedLog log([&](const std::string& m) { written.push_back(m); }, [&] { return now; });
  struct Step {
    int64_t at;
    std::string message;
    std::vector<std::string> adds;  // what this call writes
  };
  const Step steps[] = {
      // One pass of a loop, "a" then "b", repeated: written once, then counted.
      {0, "a", {"a"}},
      {1, "b", {"b"}},
      {2, "a", {}},
      {500, "b", {}},
      {999, "a", {}},
      {1000, "a", {"a (repeated 3 times)"}},
      {1001, "b", {"b (repeated 2 times)"}},
      {1500, "a", {}},
      // Something new: the counts so far come first, then the new line.
      {1600, "c", {"a (repeated 1 time)", "c"}},
      // A line of the earlier run that comes back after it is written again.
      {1700, "a", {"a"}},
      {1800, "a", {}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(std::to_string(s.at) + " " + s.message);
    const size_t before = written.size();
    now = s.at;
    log(s.message);
    EXPECT_EQ(std::vector<std::string>(written.begin() + static_cast<long>(before), written.end()),
              s.adds);
  }
  // What is still uncounted is written on flush, and only once.
  written.clear();
  log.flush();
  EXPECT_EQ(written, std::vector<std::string>{"a (repeated 1 time)"});
  log.flush();
  EXPECT_EQ(written.size(), 1u);
}

TEST(RepeatedLogTest, ALaunchRetriedOnceKeepsItsOrder) {
  std::vector<std::string> written;
  RepeatedLog log([&](const std::string& m) { written.push_back(m); }, [] { return 0; });
  for (const char* m : {"attempt", "lock free, starting", "Connecting: 5", "attempt", "lock held",
                        "Connecting: 5"}) {
    log(m);
  }
  log.flush();
  EXPECT_EQ(written,
            (std::vector<std::string>{"attempt", "lock free, starting", "Connecting: 5",
                                      "attempt (repeated 1 time)", "lock held", "Connecting: 5"}));
}

}  // namespace
}  // namespace vorn::ServerLauncher
