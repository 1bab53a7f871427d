// The no-daemon road end to end: the options and the BSP layout that choose it, the child's
// command line (main class, mode, output directory, lock kind, `vorn-opts` once), its streams
// and exit code, and the run folder it leaves behind (none).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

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

struct BspCase {
  std::string name;
  std::string option;                       // --bsp or --bsp-install
  std::string header;                       // extra header lines
  std::optional<std::string> bspOutputDir;  // VORN_BSP_OUTPUT_DIR
  std::string notice;                       // standard error
  std::string mainClass;
  std::string outDir;  // below the workspace
  bool daemon;         // the daemon road
};

// Which road each BSP setting takes, what it says on standard error, and where the daemon's
// class path is cached: always under the regular output directory, which the CLI builds share.
TEST(ChildRoadTest, BspSettingsChooseTheRoadTheNoticeAndTheCacheFolder) {
  const std::string dedicated =
      "Vorn is running in BSP mode, using the dedicated output directory '.bsp/out'. Remove "
      "`vorn-separate-bsp-output-dir: true` from the root build header or unset "
      "'VORN_BSP_OUTPUT_DIR' to share the regular 'out' output directory and daemon/task caches "
      "with CLI builds.\n";
  const std::string shared =
      "Vorn is running in BSP mode, sharing the regular 'out' output directory and daemon/task "
      "caches with CLI builds. Set `vorn-separate-bsp-output-dir: true` in the root build header "
      "or 'VORN_BSP_OUTPUT_DIR' to use a dedicated BSP output directory instead.\n";
  const std::string separate = "vorn-separate-bsp-output-dir: true\n";
  const BspCase cases[] = {
      {"--bsp, dedicated folder from the header", "--bsp", separate, std::nullopt, dedicated,
       "vorn.daemon.VornBspMain", ".bsp/out", false},
      {"--bsp-install alone: no notice, the shared folder and its daemon", "--bsp-install", "",
       std::nullopt, "", "vorn.daemon.VornDaemonMain", "out", true},
      {"--bsp-install with the header flag: no notice, the dedicated folder", "--bsp-install",
       separate, std::nullopt, "", "vorn.daemon.VornBspMain", ".bsp/out", false},
      {"--bsp with VORN_BSP_OUTPUT_DIR=out: named shared, run apart", "--bsp", "",
       std::string("out"), shared, "vorn.daemon.VornBspMain", "out", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    ws.header(c.header);
    if (c.bspOutputDir) ws.env.set("VORN_BSP_OUTPUT_DIR", *c.bspOutputDir);
    VornRunResult r = ws.run({c.option, "main"});
    ASSERT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(r.err, c.notice);
    EXPECT_EQ(r.out, "main " + c.mainClass + " bsp " + (ws.dir() / c.outDir).string() + " false\n");
    EXPECT_EQ(ws.daemonPid().has_value(), c.daemon);
    EXPECT_TRUE(fs::is_regular_file(ws.daemonDir() / "cache" / "vorn-daemon-classpath"));
    EXPECT_FALSE(fs::exists(ws.daemonDir(".bsp/out") / "cache"));
  }
}

}  // namespace
}  // namespace vorn::testing
