// The daemon road end to end: start, reuse and replacement of the daemon, exit codes and
// reruns, console forwarding, the daemon's requests, lock kinds and failures on the way.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "Workspace.hpp"
#include "support/FileText.hpp"
#include "support/LoopbackHttpServer.hpp"

namespace vorn::testing {
namespace {

namespace fs = std::filesystem;

// Gives the digits of the first "pid N" line in the run's standard output, or an empty string when
// there is none. Callers that hand the result straight to std::stoll depend on such a line, since
// std::stoll throws on an empty string. The pattern is static, so it is compiled once.
std::string pidLine(const VornRunResult& r) {
  std::smatch m;
  static const std::regex kPid("pid ([0-9]+)\n");
  return std::regex_search(r.out, m, kPid) ? m[1].str() : "";
}

// Both runs use one workspace, so the second finds what the first left behind: the daemon, the
// cached class path and the log. The log is read once after both runs, which is why the checks on
// it expect entries from two runs.
TEST(DaemonRoadTest, FirstRunStartsTheDaemonAndTheSecondReusesIt) {
  Workspace ws;
  // The first resolution goes over HTTP; later runs read the class path from its cache file.
  LoopbackHttpServer server(VORN_BINARY_DIR "/fixture-repo");
  ws.repositories(server.url());

  VornRunResult first = ws.run({"echo", "hello", "world", ";", "pid"});
  ASSERT_EQ(first.exitCode, 0) << first.describe();
  // "hello world" and its newline are 12 characters; the pid line follows them in the same output.
  EXPECT_EQ(first.out.substr(0, 12), "hello world\n") << first.describe();
  std::string pid = pidLine(first);
  ASSERT_FALSE(pid.empty()) << first.describe();
  // The pid is compared through an optional, so a missing daemon pid fails here just as a
  // different one does.
  EXPECT_EQ(ws.daemonPid(), std::stoll(pid));
  EXPECT_GT(server.totalRequests(), 0);

  VornRunResult second = ws.run({"pid"});
  ASSERT_EQ(second.exitCode, 0) << second.describe();
  EXPECT_EQ(pidLine(second), pid) << second.describe();
  EXPECT_EQ(second.err, "");

  std::string log = ws.launcherLog();
  // Each entry: UTC time, a blank, the message.
  static const std::regex kEntry(
      R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z launchOrConnectToServer: vorn\.client\.lock\.Locks@[0-9a-f]+$)");
  // std::getline drops the newline, so the pattern has to match the whole remaining line; other
  // log entries add nothing to the count.
  std::istringstream lines(log);
  std::string line;
  int lockLines = 0;
  while (std::getline(lines, line)) lockLines += std::regex_match(line, kEntry) ? 1 : 0;
  EXPECT_EQ(lockLines, 2) << log;
  for (const char* text :
       {"The daemon lock is available, starting the server.",
        "The daemon lock is not available, there is already a server running.",
        " runWithConnection (RPC): Launched(", "runWithConnection exit code: 0\n"}) {
    EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
  }
  // Compares the first place of each message: the run that started the daemon must be logged ahead
  // of the run that found it.
  EXPECT_LT(log.find("starting the server"), log.find("already a server running"));
  // Each run logs the lock set, then the connection, then the exit code, in that order.
  size_t at = 0;
  // The search offset carries over from run to run, so the second round can match nothing but
  // entries after the first round's exit code.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    for (const char* text : {" launchOrConnectToServer: ", " runWithConnection (RPC): ",
                             " runWithConnection exit code: 0\n"}) {
      const size_t next = log.find(text, at);
      ASSERT_NE(next, std::string::npos) << text << " after offset " << at << "\n" << log;
      // One past the start of the match, so that the next search cannot find the same entry again.
      at = next + 1;
    }
  }
}

// The options file is written between two runs in the same workspace, so the second run meets a
// live daemon that was started without that option and has to replace it.
TEST(DaemonRoadTest, ChangedJvmOptionsReplaceTheDaemon) {
  Workspace ws;
  VornRunResult first = ws.run({"pid"});
  ASSERT_EQ(first.exitCode, 0) << first.describe();
  int64_t oldPid = std::stoll(pidLine(first));

  ws.write(".vorn-jvm-opts", "-Dvorn.e2e.marker=1\n");
  VornRunResult second = ws.run({"pid", ";", "jvm"});
  ASSERT_EQ(second.exitCode, 0) << second.describe();
  EXPECT_NE(std::stoll(pidLine(second)), oldPid);
  EXPECT_NE(second.out.find("-Dvorn.e2e.marker=1"), std::string::npos) << second.out;
  // The old process must be gone by the time the second run has returned; a new pid alone would
  // also fit two daemons side by side.
  EXPECT_FALSE(processAlive(oldPid));
  std::string log = ws.launcherLog();
  EXPECT_NE(log.find("JVM options changed ("), std::string::npos) << log;
  EXPECT_NE(log.find("Terminating old daemon due to config mismatch: "), std::string::npos);
  EXPECT_NE(log.find("Old daemon terminated"), std::string::npos);
}

struct ExitCase {
  std::vector<std::string> args;
  int exitCode;
  // The whole standard error, compared for equality, so an empty string means that nothing may be
  // printed.
  std::string err;
  int runs;  // "runWithConnection exit code: " entries in the log
};

// Each row gets a fresh workspace, so the log holds the entries of that row alone. "retry 2" logs
// 3 exit codes, two reruns and the run that ends with 0. "retry 11" logs 11, the first run and the
// ten reruns allowed, and then the launcher gives up with 101.
TEST(DaemonRoadTest, ExitCodesPassThroughAndRerunsStopAfterTen) {
  const ExitCase cases[] = {
      {{"exit", "0"}, 0, "", 1},
      {{"echo", "x", ";", "exit", "3"}, 3, "", 1},
      {{"retry", "2", ";", "exit", "0"}, 0, "", 3},
      {{"retry", "11"}, 101, "Max launcher retries exceeded (10), exiting\n", 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    Workspace ws;
    VornRunResult r = ws.run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.describe();
    EXPECT_EQ(r.err, c.err);
    std::string log = ws.launcherLog();
    int runs = 0;
    // Stepping one past each match keeps the loop moving; without it the same entry would be found
    // forever.
    for (size_t at = 0; (at = log.find("runWithConnection exit code: ", at)) != std::string::npos;
         ++at) {
      ++runs;
    }
    EXPECT_EQ(runs, c.runs) << log;
  }
}

TEST(DaemonRoadTest, ConsoleRecordsKeepTheirBytesStreamAndOrder) {
  Workspace ws;
  // The two partial writes and the echo must join into the single line "abc", with the bulk output
  // after it and the error text on its own stream.
  VornRunResult r = ws.run({"partial", "a", ";", "partial", "b", ";", "flush", ";", "echo", "c",
                            ";", "err", "on", "stderr", ";", "bytes", "20000", "100"});
  ASSERT_EQ(r.exitCode, 0) << r.describe();
  std::string bulk;
  // Every 100th byte is a newline, so the 20000 bytes form 200 lines of 99 x and a newline.
  for (int i = 1; i <= 20000; ++i) bulk += (i % 100 == 0) ? '\n' : 'x';
  EXPECT_EQ(r.out, "abc\n" + bulk);
  EXPECT_EQ(r.err, "on stderr\n");
}

TEST(DaemonRoadTest, TheDaemonSeesStandardInputEnvironmentAndTheLaunchersTerminal) {
  Workspace ws;
  ws.env.set("VORN_E2E_VALUE", "some value");
  // The explicit length keeps the zero byte in the middle, where a plain C string would end. The
  // count is 11 + 6 + 1 + 4, plus the literal's own closing zero, so the input also ends in a zero
  // byte.
  VornRunResult in = ws.run({"stdin"}, std::string("first line\nsecond\0line", 23));
  ASSERT_EQ(in.exitCode, 0) << in.describe();
  EXPECT_EQ(in.out, std::string("first line\nsecond\0line", 23));

  VornRunResult env = ws.run({"env", "VORN_E2E_VALUE", ";", "env", "VORN_E2E_UNSET"});
  ASSERT_EQ(env.exitCode, 0) << env.describe();
  EXPECT_EQ(env.out, "env VORN_E2E_VALUE=some value\nenv VORN_E2E_UNSET unset\n");

  // `run` starts the child in the launcher's place: it writes to our stdout directly, in the
  // workspace, and its exit code comes back; no terminal here, so no size either.
  VornRunResult run = ws.run({"run", "sh", "-c", "pwd; echo to-err >&2; exit 4", ";", "dims"});
  // The child's code 4 shows up in the "run exit 4" line; the launcher itself still ends with 0.
  ASSERT_EQ(run.exitCode, 0) << run.describe();
  EXPECT_EQ(run.out, ws.dir().string() + "\nrun exit 4\ndims null null\n");
  EXPECT_EQ(run.err, "to-err\n");
}

// The subprocess settings a daemon may send, each through a real socket to the launcher that
// runs the child: the time limit, standard error merged into standard output, and an
// environment of only the variables sent instead of the launcher's own.
TEST(DaemonRoadTest, SubprocessSettingsReachTheChild) {
  struct RunCase {
    std::string name;
    std::vector<std::string> script;
    std::string out, err;
  };
  // 143 is 128 + 15, the shell convention for a child ended by SIGTERM. The exec puts sleep in the
  // shell's place, so the signal hits sleep itself and no grandchild is left holding the output
  // open. The last case runs env directly because a shell could add variables of its own to the
  // list.
  const std::vector<RunCase> cases = {
      {"a limit stops a child that outlives it",
       {"run", "--timeout", "200", "sh", "-c", "echo started; exec sleep 60"},
       "started\nrun exit 143\n",
       ""},
      {"a child within its limit keeps its code",
       {"run", "--timeout", "60000", "sh", "-c", "exit 3"},
       "run exit 3\n",
       ""},
      {"standard error merged into standard output",
       {"run", "--merge-err", "sh", "-c", "echo to-err >&2; echo to-out"},
       "to-err\nto-out\nrun exit 0\n",
       ""},
      {"standard error apart by default",
       {"run", "sh", "-c", "echo to-err >&2; echo to-out"},
       "to-out\nrun exit 0\n",
       "to-err\n"},
      {"sent variables on top of the launcher's",
       {"run", "--env", "SENT=this", "sh", "-c", "echo \"$VORN_E2E_VALUE/$SENT\""},
       "some value/this\nrun exit 0\n",
       ""},
      {"only the sent variables without propagation",
       {"run", "--no-propagate-env", "--env", "SENT=this", "/usr/bin/env"},
       "SENT=this\nrun exit 0\n",
       ""},
  };
  // One workspace serves all the cases, and the variable is set before the first run, so the
  // daemon and the launchers start with it.
  Workspace ws;
  ws.env.set("VORN_E2E_VALUE", "some value");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The 30 second deadline is shorter than the 60 second sleep, so a time limit that had no
    // effect shows as a timed-out run instead of a slow pass.
    VornRunResult run = ws.run(c.script, std::nullopt, std::chrono::milliseconds(30000));
    ASSERT_FALSE(run.timedOut) << run.describe();
    EXPECT_EQ(run.exitCode, 0) << run.describe();
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

TEST(DaemonRoadTest, BothLockKindsKeepOneDaemon) {
  for (bool fileLocks : {false, true}) {
    SCOPED_TRACE(fileLocks ? "--use-file-locks" : "PID locks");
    Workspace ws;
    VornRunResult first = ws.run(withKind(fileLocks, {"main", ";", "pid"}));
    ASSERT_EQ(first.exitCode, 0) << first.describe();
    fs::path out = ws.dir() / "out";
    // Takes the first line with its newline. Without a newline, npos + 1 wraps to 0 and the empty
    // result fails the comparison.
    EXPECT_EQ(first.out.substr(0, first.out.find('\n') + 1),
              "main vorn.daemon.VornDaemonMain regular " + out.string() + " " +
                  (fileLocks ? "true" : "false") + "\n");
    VornRunResult second = ws.run(withKind(fileLocks, {"pid"}));
    ASSERT_EQ(second.exitCode, 0) << second.describe();
    EXPECT_EQ(pidLine(second), pidLine(first));
    // The lock file's text tells the two kinds apart: it stays empty with file locks, and with PID
    // locks it holds the daemon's pid, a colon and more digits, such as "4242:17".
    std::string daemonLock = readText(ws.daemonDir() / "daemonLock");
    if (fileLocks) {
      EXPECT_EQ(daemonLock, "");
    } else {
      EXPECT_TRUE(std::regex_match(daemonLock, std::regex(pidLine(first) + ":[0-9]+")))
          << daemonLock;
    }
  }
}

TEST(DaemonRoadTest, ADaemonThatDiesOnStartIsReportedWithItsStderr) {
  Workspace ws;
  ws.env.set("VORN_PEER_DIE_ON_START", "peer refuses to start");
  VornRunResult r = ws.run({"echo", "never"});
  EXPECT_EQ(r.exitCode, 1) << r.describe();
  EXPECT_EQ(r.out, "");
  // rfind with position 0 can match at the very start alone, so this is a check of the prefix; the
  // process details after it vary.
  EXPECT_EQ(r.err.rfind("Server died during startup: ServerDied(OsProcess(", 0), 0) << r.err;
  EXPECT_NE(r.err.find("peer refuses to start\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Vorn launcher failed"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.back(), '\n');
}

// The output sent before the connection ended must still arrive, and the failure is told by its
// trace, without the closing line that points to the log.
TEST(DaemonRoadTest, AConnectionThatEndsBeforeTheReplyGivesTheTraceAndOne) {
  Workspace ws;
  VornRunResult r = ws.run({"echo", "before", ";", "crash"});
  EXPECT_EQ(r.exitCode, 1) << r.describe();
  EXPECT_EQ(r.out, "before\n");
  EXPECT_EQ(r.err.rfind("vorn::IllegalState: Vorn daemon terminated unexpectedly. Connection "
                        "DaemonRpcClient\n",
                        0),
            0)
      << r.err;
  EXPECT_EQ(r.err.find("Vorn launcher failed"), std::string::npos) << r.err;
  std::string log = ws.launcherLog();
  EXPECT_NE(log.find("runWithConnection exit code: 1\n"), std::string::npos) << log;

  // The daemon is still up and serves the next command.
  auto pid = ws.daemonPid();
  ASSERT_TRUE(pid);
  VornRunResult next = ws.run({"pid"});
  EXPECT_EQ(next.out, "pid " + std::to_string(*pid) + "\n") << next.describe();
}

struct FailCase {
  std::string name;
  bool outsideOutDir;
};

TEST(DaemonRoadTest, AnErrorAnswerTakesTheLauncherFailurePath) {
  for (bool outside : {false, true}) {
    SCOPED_TRACE(outside ? "output directory outside the workspace" : "default output directory");
    Workspace ws;
    fs::path outDir = ws.dir() / "out";
    // The path as the message prints it, relative to the workspace, while outDir stays absolute
    // for reading the log.
    std::string named = "out/vorn-launcher/log";
    if (outside) {
      outDir = ws.root() / "elsewhere" / "out";
      ws.env.set("VORN_OUTPUT_DIR", outDir.string());
      // The daemon's folder follows the output directory, so it is no longer below the workspace
      // and has to be named here.
      ws.alsoStop(outDir / "vorn-daemon");
      named = "../elsewhere/out/vorn-launcher/log";
    }
    VornRunResult r = ws.run({"fail", "the", "build", "broke"});
    EXPECT_EQ(r.exitCode, 1) << r.describe();
    // The text is searched for from the colon on, which leaves open what stands before the
    // message.
    EXPECT_NE(r.err.find(": the build broke\n"), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with("Vorn launcher failed. See " + named + " for details.\n")) << r.err;
    std::string log = ws.launcherLog(outDir);
    EXPECT_NE(log.find(": the build broke\n"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace vorn::testing
