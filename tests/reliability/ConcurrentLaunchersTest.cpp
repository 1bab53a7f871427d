// Many launchers at once on a cold output directory: one daemon, every output and exit code
// delivered to its own launcher.
#include <gtest/gtest.h>

#include <memory>
#include <regex>

#include "Background.hpp"

namespace vorn::testing {
namespace {

// Starts 32 launchers in a workspace that has no daemon yet, then collects them one by one and
// compares the daemon pid each printed. Marker and exit code derive from the launcher's index, so
// a reply delivered to the wrong launcher shows up. The launcher log must agree: one server start,
// 32 finished connections. All this runs once for each kind of lock.
int countOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(ConcurrentLaunchersTest, ThirtyTwoColdLaunchersShareOneDaemon) {
  constexpr int kLaunchers = 32;
  for (bool fileLocks : {false, true}) {
    SCOPED_TRACE(fileLocks ? "--use-file-locks" : "PID locks");
    Workspace ws;
    std::vector<std::unique_ptr<Background>> launchers;
    // All are started before the first is waited for; finishing each inside this loop would run
    // them in turn and leave nothing to compete for the lock.
    for (int i = 0; i < kLaunchers; ++i) {
      auto args = withKind(fileLocks, {"echo", "marker" + std::to_string(i), ";", "pid", ";",
                                       "exit", std::to_string(i % 5)});
      launchers.push_back(std::make_unique<Background>(ws, "l" + std::to_string(i), args));
    }
    std::set<std::string> pids;
    static const std::regex kOut("marker([0-9]+)\npid ([0-9]+)\n");
    for (int i = 0; i < kLaunchers; ++i) {
      SCOPED_TRACE("launcher " + std::to_string(i));
      auto code = launchers[i]->finish(std::chrono::seconds(50));
      ASSERT_TRUE(code) << "still running after 50 s\n" << launchers[i]->err();
      // Launcher 7, for example, must end with 7 % 5 = 2.
      EXPECT_EQ(*code, i % 5) << launchers[i]->err();
      std::smatch m;
      std::string out = launchers[i]->out();
      ASSERT_TRUE(std::regex_match(out, m, kOut)) << out << launchers[i]->err();
      EXPECT_EQ(m[1].str(), std::to_string(i));
      pids.insert(m[2].str());
      EXPECT_EQ(launchers[i]->err(), "");
    }
    ASSERT_EQ(pids.size(), 1u);
    EXPECT_EQ(std::to_string(ws.daemonPid().value_or(-1)), *pids.begin());
    std::string log = ws.launcherLog();
    EXPECT_EQ(countOf(log, "The daemon lock is available, starting the server."), 1) << log;
    EXPECT_EQ(countOf(log, "runWithConnection exit code: "), kLaunchers);
  }
}

}  // namespace
}  // namespace vorn::testing
