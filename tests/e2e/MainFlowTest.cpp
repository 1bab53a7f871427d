// What the main flow decides before either road: the test exit, header errors and where they
// are reported, the directory line, and a command line that does not parse.
#include <gtest/gtest.h>

#include <filesystem>

#include "Workspace.hpp"

namespace vorn::testing {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> filesBelow(const fs::path& dir) {
  std::vector<fs::path> all;
  for (const auto& e : fs::recursive_directory_iterator(dir)) all.push_back(e.path());
  std::sort(all.begin(), all.end());
  return all;
}

TEST(MainFlowTest, TheBspCheckExitEndsAtOnceAndCreatesNothing) {
  Workspace ws;
  ws.header("vorn-jvm-opts: [unclosed\n");
  ws.env.set("VORN_TEST_EXIT_AFTER_BSP_CHECK", "");
  auto before = filesBelow(ws.root());
  VornRunResult r = ws.run({"--bsp", "echo", "x"});
  EXPECT_EQ(r.exitCode, 0) << r.describe();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(filesBelow(ws.root()), before);
}

TEST(MainFlowTest, AMalformedHeaderGivesItsMessageAndOne) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string prefix;  // how standard error starts
  };
  const Case cases[] = {
      // Read inside the guarded part (for vorn-repositories): the message alone.
      {"daemon road", {"echo", "x"}, "Failed parsing build header: "},
      {"no-daemon road", {"--no-daemon", "echo", "x"}, "Failed parsing build header: "},
      // Read for the BSP layout, before the guarded part: reported as uncaught.
      {"BSP layout", {"--bsp", "echo", "x"}, "Exception in thread \"main\" "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    // The header is then the first source of vorn-repositories, read before any resolution.
    fs::remove(ws.dir() / ".vorn-repositories");
    ws.header("vorn-separate-bsp-output-dir: [unclosed\n");
    VornRunResult r = ws.run(c.args);
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.prefix, 0), 0) << r.err;
    EXPECT_NE(r.err.find("Failed parsing build header: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Vorn launcher failed"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(ws.dir() / "out" / "vorn-launcher" / "log"));
  }
}

TEST(MainFlowTest, LogDirsLineAndAnUnparsableCommandLine) {
  Workspace ws;
  ws.env.set("VORN_LOG_DIRS", "1");
  // "--meta-level x" fails the parse: --no-daemon beside it is not acted on, so the daemon road
  // runs and gets every argument.
  VornRunResult r = ws.run({"--no-daemon", "--meta-level", "x", "args"});
  EXPECT_EQ(r.exitCode, 0) << r.describe();
  EXPECT_EQ(r.err, "Vorn launcher running in '" + ws.dir().string() + "' using out-dir '" +
                       (ws.dir() / "out").string() + "'\n");
  EXPECT_EQ(r.out, "[\"--no-daemon\",\"--meta-level\",\"x\",\"args\"]\n");
  EXPECT_TRUE(ws.daemonPid());

  ws.env.set("VORN_LOG_DIRS", "true");  // only "1" counts
  VornRunResult quiet = ws.run({"exit", "0"});
  EXPECT_EQ(quiet.err, "");
}

TEST(MainFlowTest, AnOrdinaryErrorBeforeTheDaemonIsLoggedAndNamed) {
  Workspace ws;
  ws.repositories("not a repository ::");
  VornRunResult r = ws.run({"echo", "x"});
  EXPECT_EQ(r.exitCode, 1) << r.describe();
  EXPECT_NE(r.err.find("Invalid repository string:"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("Vorn launcher failed. See out/vorn-launcher/log for details.\n"))
      << r.err;
  EXPECT_NE(ws.launcherLog().find("Invalid repository string:"), std::string::npos);
}

}  // namespace
}  // namespace vorn::testing
