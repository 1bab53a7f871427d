/*
 * Drives RepeatedLog with a clock set by hand and a sink that collects lines, so its one-second
 * window is tested without waiting.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daemon/RepeatedLog.hpp"

namespace vorn::ServerLauncher {
namespace {

TEST(RepeatedLogTest, RepeatsAreWrittenOnceASecondWithTheirCount) {
  std::vector<std::string> written;
  int64_t now = 0;
  RepeatedLog log([&](const std::string& m) { written.push_back(m); }, [&] { return now; });
  struct Step {
    int64_t at;
    std::string message;
    std::vector<std::string> adds;  // what this call writes
  };
  // Each text has its own window. "a" is written at 0, held back at 2, 500 and 999, and written at
  // 1000 with the count 4, which includes that call. The "a" at 1500 falls in the window begun at
  // 1000 and stays for the flush.
  const Step steps[] = {
      {0, "a", {"a"}},
      {1, "b", {"b"}},
      {2, "a", {}},
      {500, "a", {}},
      {999, "a", {}},
      {1000, "a", {"a (repeated 4 times)"}},
      {1001, "b", {"b (repeated 1 time)"}},
      {1500, "a", {}},
      {1600, "c", {"c"}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(std::to_string(s.at) + " " + s.message);
    const size_t before = written.size();
    now = s.at;
    log(s.message);
    EXPECT_EQ(std::vector<std::string>(written.begin() + static_cast<long>(before), written.end()),
              s.adds);
  }
  // What is still uncounted is written on flush, in first-seen order, and only once.
  written.clear();
  log.flush();
  EXPECT_EQ(written, std::vector<std::string>{"a (repeated 1 time)"});
  log.flush();
  EXPECT_EQ(written.size(), 1u);
}

}  // namespace
}  // namespace vorn::ServerLauncher
