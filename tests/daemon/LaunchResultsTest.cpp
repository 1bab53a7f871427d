/*
 * Fixes the exact text of launch results and of the outputs they carry, and the rule by which two
 * launched servers count as the same.
 */
#include <gtest/gtest.h>

#include "daemon/LaunchedServer.hpp"
#include "daemon/ServerLaunchOutputs.hpp"
#include "daemon/ServerLaunchResult.hpp"

namespace vorn {
namespace {

// Without `start` the handle has an unknown start time, which is a case of its own in the
// comparisons below.
LaunchedServer osProcess(int64_t pid, std::optional<int64_t> start = std::nullopt) {
  return LaunchedServer::OsProcess{platform::ProcessHandle{pid, start}};
}

TEST(LaunchResultsTest, TextForms) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Captured text is printed unchanged between a blank line and two line ends. "boom\n" therefore
  // ends in three newlines: its own and the two that follow any output.
  const Case cases[] = {
      {osProcess(321).toString(), "OsProcess(321)"},
      {LaunchedServer(LaunchedServer::TestStub{}).toString(), "TestStub"},
      {ServerLaunchResult(ServerLaunchResult::AlreadyRunning{LaunchedServer::TestStub{}})
           .toString(),
       "AlreadyRunning(TestStub)"},
      {ServerLaunchResult(ServerLaunchResult::Success{osProcess(7)}).toString(),
       "Success(OsProcess(7))"},
      {ServerLaunchResult(ServerLaunchResult::ServerDied{
                              osProcess(321), ServerLaunchOutputs{std::nullopt, "boom\n"}})
           .toString(),
       "ServerDied(OsProcess(321),ServerLaunchOutputs{No daemon stdout\n\nDaemon stderr:\n\n"
       "boom\n\n\n})"},
      {ServerLaunchOutputs{}.toString(),
       "ServerLaunchOutputs{No daemon stdout\n\nNo daemon stderr\n\n}"},
      // Present but empty still prints its heading.
      {ServerLaunchOutputs{"", std::nullopt}.debugString(),
       "Daemon stdout:\n\n\n\nNo daemon stderr\n\n"},
      {ServerLaunchOutputs{" a ", " b "}.debugString(),
       "Daemon stdout:\n\n a \n\nDaemon stderr:\n\n b \n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.text, c.expected);
  }
}

TEST(LaunchResultsTest, ProcessesCompareByIdAndKnownStartTimes) {
  // An unknown start time matches any known one, in either order, so equality is not transitive: 5
  // started at 1000 equals plain 5, and so does 5 started at 2000, yet those two differ.
  EXPECT_EQ(osProcess(5, 1000), osProcess(5));
  EXPECT_EQ(osProcess(5), osProcess(5, 1000));
  EXPECT_EQ(osProcess(5, 1000), osProcess(5, 1000));
  EXPECT_NE(osProcess(5, 1000), osProcess(5, 2000));
  EXPECT_NE(osProcess(5), osProcess(6));
  EXPECT_NE(osProcess(5), LaunchedServer(LaunchedServer::TestStub{}));
}

}  // namespace
}  // namespace vorn
