// The no-daemon road end to end: the options and the BSP layout that choose it, the child's
// command line (main class, mode, output directory, lock kind, `vorn-opts` once), its streams
// and exit code, and the run folder it leaves behind (none).
#include <gtest/gtest.h>

#include <filesystem>

#include "Workspace.hpp"

namespace vorn::testing {
namespace {

namespace fs = std::filesystem;

struct ChildCase {
  std::string name;
  std::vector<std::string> options;
  std::string header;  // extra header lines
  std::string mainClass;
  std::string mode;
  std::string outDir;  // below the workspace
  std::string lockFlag;
};

TEST(ChildRoadTest, OptionsAndSeparateBspDirectoryRunTheBuildInAChild) {
  const ChildCase cases[] = {
      {"--no-daemon",
       {"--no-daemon"},
       "",
       "vorn.daemon.VornNoDaemonMain",
       "regular",
       "out",
       "false"},
      {"-i", {"-i"}, "", "vorn.daemon.VornNoDaemonMain", "regular", "out", "false"},
      {"--no-server with file locks",
       {"--no-server", "--use-file-locks"},
       "",
       "vorn.daemon.VornNoDaemonMain",
       "regular",
       "out",
       "true"},
      {"--bsp with a separate output directory",
       {"--bsp"},
       "vorn-separate-bsp-output-dir: true\n",
       "vorn.daemon.VornBspMain",
       "bsp",
       ".bsp/out",
       "false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    ws.header(c.header);
    ws.write(".vorn-opts", "--keep-going\n");
    std::vector<std::string> args = c.options;
    for (const char* word : {"main", ";", "args", ";", "echo", "child", "out", ";", "exit", "5"})
      args.push_back(word);
    VornRunResult r = ws.run(args);
    EXPECT_EQ(r.exitCode, 5) << r.describe();
    std::string out = (ws.dir() / c.outDir).string();
    std::string expectedArgs = "[\"--keep-going\"";
    for (const auto& a : args) expectedArgs += ",\"" + a + "\"";
    expectedArgs += "]\n";
    EXPECT_EQ(r.out, "main " + c.mainClass + " " + c.mode + " " + out + " " + c.lockFlag + "\n" +
                         expectedArgs + "child out\n");
    // No daemon was asked for, and the run folder is gone.
    EXPECT_FALSE(fs::exists(ws.daemonDir(c.outDir) / "processId"));
    fs::path runs = ws.dir() / c.outDir / "vorn-no-daemon";
    EXPECT_TRUE(!fs::exists(runs) || fs::is_empty(runs));
  }
}

TEST(ChildRoadTest, TheChildSharesTheLaunchersStreams) {
  Workspace ws;
  VornRunResult r =
      ws.run({"--no-daemon", "stdin", ";", "err", "child", "err"}, std::string("piped\ninput"));
  EXPECT_EQ(r.exitCode, 0) << r.describe();
  EXPECT_EQ(r.out, "piped\ninput");
  EXPECT_EQ(r.err, "child err\n");
}

TEST(ChildRoadTest, BspNoticeNamesTheSharedDirectory) {
  Workspace ws;
  VornRunResult r = ws.run({"--bsp", "exit", "0"});
  EXPECT_EQ(r.exitCode, 0) << r.describe();
  EXPECT_EQ(r.err,
            "Vorn is running in BSP mode, sharing the regular 'out' output directory and "
            "daemon/task caches with CLI builds. Set `vorn-separate-bsp-output-dir: true` in the "
            "root build header or 'VORN_BSP_OUTPUT_DIR' to use a dedicated BSP output directory "
            "instead.\n");
  // Sharing the regular directory means the daemon road.
  EXPECT_TRUE(ws.daemonPid());
}

}  // namespace
}  // namespace vorn::testing
