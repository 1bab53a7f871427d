// The launcher's standard streams as a shell hands them over: a reader that stops early, a
// stream that cannot be written, descriptors closed at start, a pipe on standard input while
// the daemon starts, held output before a subprocess, and scripts without an interpreter line.
// Each case runs on both daemon lock kinds, and on the no-daemon road where the launcher's own
// handling shows there too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Workspace.hpp"
#include "support/FileText.hpp"

namespace vorn::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

struct Road {
  const char* name;
  const char* option;  // "" or the launcher option that chooses the road
  bool daemon;
  // How a script names the launcher: "$0" and the road's option.
  std::string vorn() const { return *option ? "\"$0\" " + std::string(option) : "\"$0\""; }
  std::vector<std::string> args(std::vector<std::string> script) const {
    if (*option) script.insert(script.begin(), option);
    return script;
  }
};

const Road kPidLocks{"PID locks", "", true};
const Road kFileLocks{"file locks", "--use-file-locks", true};
const Road kNoDaemon{"no daemon", "--no-daemon", false};
const Road kDaemonRoads[] = {kPidLocks, kFileLocks};
const Road kAllRoads[] = {kPidLocks, kFileLocks, kNoDaemon};

// The target of descriptor `fd` of process `pid`.
std::string descriptorTarget(int64_t pid, int fd) {
  std::error_code ec;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec)
      .string();
}

TEST(StandardStreamsTest, AReaderThatStopsEarlyLeavesTheExitCodeToTheCommand) {
  for (const Road& road : kAllRoads) {
    SCOPED_TRACE(road.name);
    Workspace ws;
    VornRunResult r = ws.runShell(std::string("{ ") + road.vorn() +
                                  " bytes 2000000 100 \\; exit 3; echo \"rc=$?\" >&2; }"
                                  " | head -c 10");
    EXPECT_FALSE(r.timedOut) << r.describe();
    EXPECT_EQ(r.out, "xxxxxxxxxx");
    EXPECT_EQ(r.err, "rc=3\n") << r.describe();
    if (road.daemon) {
      // The daemon's command ran to its end and its code came back.
      std::string log = ws.launcherLog();
      EXPECT_NE(log.find("runWithConnection exit code: 3\n"), std::string::npos) << log;
    }
  }
}

struct WriteErrorCase {
  const char* script;  // after the launcher's name
  int exitCode;
  std::string out, err;
};

TEST(StandardStreamsTest, AStreamThatCannotBeWrittenIsNamedAndFailsTheRun) {
  const std::string noSpace = "Cannot write to standard output: No space left on device\n";
  const WriteErrorCase cases[] = {
      {" bytes 200000 100 >/dev/full", 1, "", noSpace},
      {" bytes 200000 100 \\; exit 3 >/dev/full", 3, "", noSpace},
      {" partial held >/dev/full", 1, "", noSpace},
      {" echo fine \\; err lost 2>/dev/full", 1, "fine\n", ""},
  };
  for (const Road& road : kDaemonRoads) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(road.name) + ":" + c.script);
      Workspace ws;
      VornRunResult r = ws.runShell(road.vorn() + std::string(c.script));
      EXPECT_EQ(r.exitCode, c.exitCode) << r.describe();
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, c.err);
    }
  }
}

TEST(StandardStreamsTest, ClosedStandardDescriptorsActAsNullDevices) {
  for (const Road& road : kAllRoads) {
    SCOPED_TRACE(road.name);
    Workspace ws;
    // Twice each: the first run starts a daemon, the second finds it running.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round == 0 ? "first run" : "second run");
      VornRunResult in = ws.runShell(road.vorn() + std::string(" stdin \\; echo finished <&-"),
                                     milliseconds(30000));
      EXPECT_FALSE(in.timedOut) << in.err;
      EXPECT_EQ(in.exitCode, 0);
      // Not EXPECT_EQ: what a wrongly read input gives can be megabytes.
      EXPECT_TRUE(in.out == "finished\n") << in.out.substr(0, 200);
      EXPECT_EQ(in.err, "");

      VornRunResult out = ws.runShell(road.vorn() + std::string(" echo to-out \\; err to-err >&-"));
      EXPECT_EQ(out.exitCode, 0) << out.describe();
      EXPECT_EQ(out.out, "");
      EXPECT_EQ(out.err, "to-err\n");

      VornRunResult err =
          ws.runShell(road.vorn() + std::string(" echo to-out \\; err to-err 2>&-"));
      EXPECT_EQ(err.exitCode, 0) << err.describe();
      EXPECT_EQ(err.out, "to-out\n");
      EXPECT_EQ(err.err, "");
    }
    const fs::path launcherLock = ws.daemonDir() / "launcherLock";
    if (fs::exists(launcherLock)) {
      EXPECT_EQ(fs::file_size(launcherLock), 0u);
    }
  }
}

TEST(StandardStreamsTest, TheDaemonDoesNotKeepTheLaunchersStandardInput) {
  for (const Road& road : kDaemonRoads) {
    SCOPED_TRACE(road.name);
    Workspace ws;
    // The first run starts the daemon; the pipeline ends once the launcher has.
    VornRunResult r = ws.runShell("head -c 1000000 /dev/zero | " + road.vorn() + " echo hi \\; pid",
                                  milliseconds(30000));
    EXPECT_FALSE(r.timedOut) << r.describe();
    EXPECT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(r.out.substr(0, 3), "hi\n");
    auto daemon = ws.daemonPid();
    ASSERT_TRUE(daemon);
    EXPECT_EQ(descriptorTarget(*daemon, 0), "/dev/null");
  }
  // Without a daemon the build shares the launcher's standard input.
  Workspace ws;
  VornRunResult r = ws.runShell("printf typed | \"$0\" --no-daemon stdin");
  EXPECT_EQ(r.exitCode, 0) << r.describe();
  EXPECT_EQ(r.out, "typed");
}

TEST(StandardStreamsTest, HeldOutputComesBeforeASubprocesssOutput) {
  for (const Road& road : kDaemonRoads) {
    SCOPED_TRACE(road.name);
    Workspace ws;
    VornRunResult r = ws.runShell(
        road.vorn() + std::string(" partial 'before-child ' \\; run sh -c 'echo CHILD'"));
    EXPECT_EQ(r.exitCode, 0) << r.describe();
    EXPECT_EQ(r.out, "before-child CHILD\nrun exit 0\n");
  }
}

TEST(StandardStreamsTest, AScriptWithoutInterpreterLineRunsByNameAndByPath) {
  for (const Road& road : kAllRoads) {
    SCOPED_TRACE(road.name);
    Workspace ws;
    ws.write("bin/plain-script", "echo ran \"$@\"\nexit 7\n");
    const fs::path script = ws.dir() / "bin" / "plain-script";
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    ws.env.set("PATH", (ws.dir() / "bin").string() + ":" + *ws.env.find("PATH"));
    for (const std::string& name :
         {std::string("plain-script"), std::string("bin/plain-script"), script.string()}) {
      SCOPED_TRACE(name);
      VornRunResult r = ws.run(road.args({"run", name, "an argument"}));
      EXPECT_EQ(r.exitCode, 0) << r.describe();
      EXPECT_EQ(r.out, "ran an argument\nrun exit 7\n");
    }
  }
}

}  // namespace
}  // namespace vorn::testing
