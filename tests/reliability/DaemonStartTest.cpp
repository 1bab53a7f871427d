// The daemon's start gone wrong: a daemon killed right after taking its lock, no Java runtime
// to run, a daemon output file that cannot be opened, a workspace path that is not UTF-8, and
// a port file that names another user's listener. Each run ends, and says why.
#include <gtest/gtest.h>
#include <unistd.h>

#include "Background.hpp"
#include "platform/Subprocess.hpp"
#include "support/FileText.hpp"
#include "support/WaitUntil.hpp"

namespace vorn::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(DaemonStartTest, ADaemonKilledRightAfterTakingItsLockIsReplaced) {
  for (bool fileLocks : {false, true}) {
    SCOPED_TRACE(fileLocks ? "--use-file-locks" : "PID locks");
    Workspace ws;
    // The first daemon started dies holding its lock, before it writes processId; the launcher
    // has seen it take the lock by then.
    const fs::path marker = ws.root() / "die-once";
    writeText(marker, "");
    ws.env.set("VORN_PEER_DIE_AFTER_LOCK", marker.string());
    VornRunResult r =
        ws.run(withKind(fileLocks, {"echo", "hi"}), std::nullopt, milliseconds(40000));
    ASSERT_FALSE(r.timedOut) << r.describe();
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(r.out, "hi\n");
  }
}

TEST(DaemonStartTest, AStartThatKeepsFailingSaysWhy) {
  for (bool fileLocks : {false, true}) {
    SCOPED_TRACE(fileLocks ? "--use-file-locks" : "PID locks");
    Workspace ws;
    ws.env.set("VORN_TEST_SERVER_INIT_WAIT_MILLIS", "1000");
    // No java on PATH: the system runtime cannot be started.
    ws.env.set("PATH", (ws.root() / "empty-bin").string());
    VornRunResult r =
        ws.run(withKind(fileLocks, {"echo", "never"}), std::nullopt, milliseconds(30000));
    ASSERT_FALSE(r.timedOut) << r.describe();
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    const std::string cannot = "vorn::IoError: Cannot run program \"java\" (in " +
                               (ws.daemonDir() / "sandbox").string() +
                               "): No such file or directory\n";
    EXPECT_TRUE(
        r.err.starts_with("vorn::RuntimeError: server launch failed (timeout was 1000ms)\n"
                          "Caused by: vorn::RuntimeError: Failed to determine server "
                          "status (timeout was 333ms)\nCaused by: " +
                          cannot))
        << r.err;
    // Tried again and again, written once.
    const std::string log = ws.launcherLog();
    EXPECT_EQ(occurrences(log, "The server could not be started: " + cannot), 1u) << log;
  }
}

TEST(DaemonStartTest, ADaemonOutputFileThatCannotBeOpenedIsNamed) {
  Workspace ws;
  ws.env.set("VORN_TEST_SERVER_INIT_WAIT_MILLIS", "1000");
  const fs::path stdoutFile = ws.daemonDir() / "stdout";
  fs::create_directories(stdoutFile);
  VornRunResult r = ws.run({"echo", "never"}, std::nullopt, milliseconds(30000));
  ASSERT_FALSE(r.timedOut) << r.describe();
  EXPECT_EQ(r.exitCode, 1) << r.describe();
  EXPECT_NE(r.err.find("Caused by: vorn::IoError: Cannot open " + stdoutFile.string() +
                       ": Is a directory\n"),
            std::string::npos)
      << r.err;
}

TEST(DaemonStartTest, AWorkspacePathThatIsNotUtf8IsRefused) {
  Workspace ws;
  // A UTF-8 locale, in which the Java runtime reads the path as another one and goes on with it.
  ws.env.set("LC_ALL", "C.UTF-8");
  // A workspace of its own, set up as the test workspace is.
  const fs::path latin1 = ws.dir() / "latin1-\xe9";
  fs::create_directories(latin1);
  for (const char* file : {"build.vorn.yaml", ".vorn-repositories"}) {
    fs::copy_file(ws.dir() / file, latin1 / file);
  }
  // Where the daemon would go, the path read as UTF-8, should one start.
  ws.alsoStop(ws.dir() / "latin1-\uFFFD" / "out" / "vorn-daemon");
  ws.alsoStop(latin1 / "out" / "vorn-daemon");
  const std::string refused = "The workspace path is not valid UTF-8: " + latin1.string() +
                              "\nRename or move the folder so that its path is UTF-8.\n";
  struct Case {
    std::vector<std::string> args;
    std::filesystem::path cwd;
    std::optional<std::string> outputDir;  // VORN_OUTPUT_DIR
    std::string err;
  };
  const fs::path latin1Out = ws.root() / "out-\xe9";
  const Case cases[] = {
      {{"echo", "never"}, latin1, std::nullopt, refused},
      {{"--use-file-locks", "echo", "never"}, latin1, std::nullopt, refused},
      {{"--no-daemon", "echo", "never"}, latin1, std::nullopt, refused},
      {{"echo", "never"},
       ws.dir(),
       latin1Out.string(),
       "The output directory path is not valid UTF-8: " + latin1Out.string() + "\n"},
  };
  ws.alsoStop(ws.root() / "out-\uFFFD" / "vorn-daemon");
  ws.alsoStop(latin1Out / "vorn-daemon");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.outputDir ? " with VORN_OUTPUT_DIR" : ""));
    EnvMap env = ws.env;
    if (c.outputDir) env.set("VORN_OUTPUT_DIR", *c.outputDir);
    VornRunResult r = runVorn({c.args, env, c.cwd, std::nullopt, milliseconds(30000)});
    ASSERT_FALSE(r.timedOut) << r.describe();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(DaemonStartTest, APortFileNamingAnotherUsersListenerIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can listen as another user";
  for (bool fileLocks : {false, true}) {
    SCOPED_TRACE(fileLocks ? "--use-file-locks" : "PID locks");
    Workspace ws;
    VornRunResult warm = ws.run(withKind(fileLocks, {"echo", "warm"}));
    ASSERT_EQ(warm.exitCode, 0) << warm.describe();
    ws.env.set("VORN_TEST_SERVER_INIT_WAIT_MILLIS", "1000");

    platform::SpawnRequest job;
    job.argv = {VORN_DAEMON_HELPER, "listen-as-nobody"};
    job.out = platform::Redirect::toFile(ws.root() / "stranger");
    platform::Subprocess stranger = platform::Subprocess::spawn(job);
    ASSERT_TRUE(waitUntil([&] { return readText(ws.root() / "stranger").ends_with("\n"); }));
    const std::string said = readText(ws.root() / "stranger");
    const std::string port = said.substr(5, said.size() - 6);
    // The running daemon's port file now names the stranger's port.
    const fs::path portFile = ws.daemonDir() / "socketPort";
    writeText(portFile, port);

    VornRunResult r =
        ws.run(withKind(fileLocks, {"echo", "secret"}), std::nullopt, milliseconds(30000));
    stranger.terminate(true);
    stranger.wait();
    ASSERT_FALSE(r.timedOut) << r.describe();
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    EXPECT_NE(r.err.find("Caused by: vorn::RuntimeError: Not connecting to port " + port + " of " +
                         portFile.string() +
                         ": user 65534 listens on it, but the file belongs to user 0\n"),
              std::string::npos)
        << r.err << ws.launcherLog();
    EXPECT_EQ(readText(ws.root() / "stranger"), said) << "the stranger was connected to";
  }
}

}  // namespace
}  // namespace vorn::testing
