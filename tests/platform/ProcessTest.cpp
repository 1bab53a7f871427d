// Spawning real programs and watching them by process id.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

#include "platform/Clock.hpp"
#include "platform/ProcessHandle.hpp"
#include "platform/Subprocess.hpp"
#include "platform/UniqueFd.hpp"
#include "shared/Error.hpp"
#include "support/FileText.hpp"
#include "support/TempDir.hpp"
#include "support/WaitUntil.hpp"

namespace vorn::platform {
namespace {

using testing::readText;
using testing::TempDir;
using testing::waitUntil;

// Only the argument list is filled in; each test sets the folder, redirects and flags it needs on
// the result.
SpawnRequest sh(const std::string& script) {
  return SpawnRequest{{"/bin/sh", "-c", script}, {}, {}, {}, {}, {}};
}

TEST(SubprocessTest, RedirectsOutputsToFilesInTheWorkingFolder) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "sandbox");
  // The old content is longer than the new, so a file opened without truncation would keep its
  // tail and fail the comparison.
  std::ofstream(dir.path() / "stdout") << "an earlier daemon's much longer output\n";
  SpawnRequest job = sh("pwd; echo oops >&2; exit 3");
  job.workingDir = dir.path() / "sandbox";
  job.out = Redirect::toFile(dir.path() / "stdout");
  job.err = Redirect::toFile(dir.path() / "stderr");
  Subprocess p = Subprocess::spawn(job);
  EXPECT_EQ(p.wait(), 3);
  EXPECT_EQ(readText(dir.path() / "stdout"), (dir.path() / "sandbox").string() + "\n");
  EXPECT_EQ(readText(dir.path() / "stderr"), "oops\n");
}

TEST(SubprocessTest, PassesArgumentsAsWordsAndTheGivenEnvironmentOnly) {
  TempDir dir;
  // A shell would expand $HOME and the backticks, so their unchanged return shows that none is
  // involved. The exact match also shows that no variable of the test's own environment gets
  // through.
  SpawnRequest job{{"/usr/bin/env"}, EnvMap{{"A", "1 2"}, {"B", "$HOME;`x`"}}, {}, {}, {}, {}};
  job.out = Redirect::toFile(dir.path() / "out");
  EXPECT_EQ(Subprocess::spawn(job).wait(), 0);
  EXPECT_EQ(readText(dir.path() / "out"), "A=1 2\nB=$HOME;`x`\n");

  // This program has no slash in its name and must be found on the search path. printf repeats its
  // format for each argument, so every word the child received ends in its own bar.
  SpawnRequest echo{{"printf", "%s|", "a b", "'c'", "$(d)"}, {}, {}, {}, {}, {}};
  echo.out = Redirect::toFile(dir.path() / "out");
  EXPECT_EQ(Subprocess::spawn(echo).wait(), 0);
  EXPECT_EQ(readText(dir.path() / "out"), "a b|'c'|$(d)|");
}

TEST(SubprocessTest, StartFailuresNameTheProgram) {
  TempDir dir;
  struct Case {
    SpawnRequest job;
    std::string error;
  };
  // The shell itself exists here, so the message has to name the folder; otherwise the reason
  // would seem to be about /bin/sh.
  SpawnRequest missingDir = sh("true");
  missingDir.workingDir = dir.path() / "missing";
  const Case cases[] = {
      {SpawnRequest{{"/nonexistent/java"}, {}, {}, {}, {}, {}},
       "Cannot run program \"/nonexistent/java\": No such file or directory"},
      {SpawnRequest{{"no-such-program-vorn"}, {}, {}, {}, {}, {}},
       "Cannot run program \"no-such-program-vorn\": No such file or directory"},
      {missingDir, "Cannot run program \"/bin/sh\" (in " + missingDir.workingDir.string() +
                       "): No such file or directory"},
  };
  for (bool viaFork : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.error + (viaFork ? " (fork)" : ""));
      SpawnRequest job = c.job;
      // stopWithParent selects the fork path and its absence posix_spawn, as the labels in these
      // tests say. Both must report a failed start in the same words, so a caller need not know
      // which one ran.
      job.stopWithParent = viaFork;
      try {
        Subprocess::spawn(job);
        ADD_FAILURE() << "started";
      } catch (const IoError& e) {
        EXPECT_EQ(std::string(e.what()), c.error);
      }
    }
  }
}

TEST(SubprocessTest, ChildInheritsNoStrayDescriptors) {
  TempDir dir;
  // Opened without close-on-exec, as code outside this layer might do.
  UniqueFd stray(::open((dir.path() / "stray").c_str(), O_CREAT | O_RDWR, 0644));
  ASSERT_TRUE(stray);
  for (bool viaFork : {false, true}) {
    SCOPED_TRACE(viaFork ? "fork" : "posix_spawn");
    SpawnRequest job{{"/bin/ls", "/proc/self/fd"}, {}, {}, {}, {}, {}};
    job.out = Redirect::toFile(dir.path() / "out");
    job.stopWithParent = viaFork;
    EXPECT_EQ(Subprocess::spawn(job).wait(), 0);
    // 0-2 and the descriptor ls opens to read the folder.
    EXPECT_EQ(readText(dir.path() / "out"), "0\n1\n2\n3\n");
  }
}

TEST(SubprocessTest, PipesCaptureBothStreamsApartWithoutDeadlock) {
  // Far more than a pipe holds on each stream, written interleaved.
  const std::string script =
      "i=0; while [ $i -lt 3000 ]; do echo out-line-$i-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx; "
      "echo err-line-$i-yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy >&2; i=$((i+1)); done; exit 4";
  for (bool viaFork : {false, true}) {
    SCOPED_TRACE(viaFork ? "fork" : "posix_spawn");
    SpawnRequest job = sh(script);
    job.in = Redirect::pipe();
    job.out = Redirect::pipe();
    job.err = Redirect::pipe();
    job.stopWithParent = viaFork;
    Subprocess p = Subprocess::spawn(job);
    // Each stream carries over 120,000 bytes (3000 lines of more than 40), against 65,536 in a
    // default Linux pipe. Reading one stream to its end before the other would leave the child
    // blocked on the full one, and both sides waiting for ever.
    Captured c = p.communicate();
    EXPECT_EQ(p.wait(), 4);
    EXPECT_EQ(std::count(c.out.begin(), c.out.end(), '\n'), 3000);
    EXPECT_EQ(std::count(c.err.begin(), c.err.end(), '\n'), 3000);
    EXPECT_EQ(c.out.find("err-"), std::string::npos);
    EXPECT_EQ(c.err.find("out-"), std::string::npos);
    EXPECT_NE(c.err.find("err-line-2999-"), std::string::npos);
  }
}

TEST(SubprocessTest, StandardErrorCanFollowStandardOutput) {
  TempDir dir;
  for (bool viaFork : {false, true}) {
    SCOPED_TRACE(viaFork ? "fork" : "posix_spawn");
    SpawnRequest toPipe = sh("echo one; echo two >&2");
    toPipe.out = Redirect::pipe();
    toPipe.err = Redirect::sameAsOut();
    toPipe.stopWithParent = viaFork;
    Subprocess p = Subprocess::spawn(toPipe);
    EXPECT_EQ(p.communicate().out, "one\ntwo\n");
    EXPECT_EQ(p.wait(), 0);

    SpawnRequest toFile = sh("echo one; echo two >&2");
    toFile.out = Redirect::toFile(dir.path() / "both");
    // Both streams must share one open file and its write position. With two separate opens, each
    // would start at offset 0 and "two" would overwrite "one".
    toFile.err = Redirect::sameAsOut();
    toFile.stopWithParent = viaFork;
    EXPECT_EQ(Subprocess::spawn(toFile).wait(), 0);
    EXPECT_EQ(readText(dir.path() / "both"), "one\ntwo\n");
  }
  SpawnRequest wrong = sh("true");
  // Standard output cannot follow itself, so this is refused as a wrong argument rather than as a
  // failure of the system.
  wrong.out = Redirect::sameAsOut();
  EXPECT_THROW(Subprocess::spawn(wrong), InvalidArgument);
}

TEST(SubprocessTest, NewProcessGroupIsLedByTheChild) {
  for (bool viaFork : {false, true}) {
    for (bool ownGroup : {false, true}) {
      SCOPED_TRACE(std::string(viaFork ? "fork" : "posix_spawn") + (ownGroup ? " own" : ""));
      // $$ is the id of the shell, which is the spawned child itself, so ps prints the child's own
      // group.
      SpawnRequest job = sh("ps -o pgid= -p $$");
      job.out = Redirect::pipe();
      job.newProcessGroup = ownGroup;
      job.stopWithParent = viaFork;
      Subprocess p = Subprocess::spawn(job);
      std::string out = p.communicate().out;
      ASSERT_EQ(p.wait(), 0);
      int64_t pgid = std::stoll(out);
      // The id of a process group is the process id of its leader. Without a new group the child
      // stays in the test's group.
      EXPECT_EQ(pgid, ownGroup ? p.pid() : static_cast<int64_t>(::getpgrp()));
    }
  }
}

TEST(SubprocessTest, WaitForGivesUpAtItsLimit) {
  Subprocess p = Subprocess::spawn(SpawnRequest{{"/bin/sleep", "30"}, {}, {}, {}, {}, {}});
  // A limit of zero only asks and does not wait. Running out of time leaves the child running and
  // p usable for further waits.
  EXPECT_EQ(p.waitFor(std::chrono::milliseconds(0)), std::nullopt);
  EXPECT_EQ(p.waitFor(std::chrono::milliseconds(50)), std::nullopt);
  p.terminate(true);
  // The long limit is only an upper bound, as the wait ends with the child. SIGKILL is signal 9,
  // so the code is 137.
  EXPECT_EQ(p.waitFor(std::chrono::milliseconds(20000)), 128 + 9);
}

TEST(SubprocessTest, StopWithParentEndsTheChildWhenItsStarterDies) {
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopWithParent" : "left running");
    // The pipe brings back the id of the grandchild, which only the starter knows.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t starter = ::fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
      // A stand-in launcher: starts the child, reports its id, dies without cleaning up.
      SpawnRequest job{{"/bin/sleep", "30"}, {}, {}, {}, {}, {}};
      job.stopWithParent = stop;
      // The Subprocess is a temporary and gone after this statement. The "left running" round
      // depends on its destruction not stopping the child.
      int64_t pid = Subprocess::spawn(job).pid();
      (void)!::write(report[1], &pid, sizeof pid);
      ::_exit(0);
    }
    ::close(report[1]);
    int64_t pid = -1;
    ASSERT_EQ(::read(report[0], &pid, sizeof pid), static_cast<ssize_t>(sizeof pid));
    ::close(report[0]);
    int status;
    ::waitpid(starter, &status, 0);
    // The child may have ended by now, which leaves the start time empty and the handle to go by
    // the id alone. It is not this process's child, so it can only be watched, not waited for.
    ProcessHandle child{pid, processStartTime(pid)};
    if (stop) {
      EXPECT_TRUE(waitUntil([&] { return !child.isAlive(); }));
    } else {
      // The pause gives a wrong stop time to show before the child is checked. The child is then
      // killed by hand, as it would otherwise sleep on after the test.
      sleepMillis(200);
      EXPECT_TRUE(child.isAlive());
      ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
  }
}

TEST(SubprocessTest, AScriptWithoutInterpreterLineRunsThroughTheShell) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "bin");
  const std::filesystem::path script = dir.path() / "bin" / "plain-script";
  // Without a "#!" line the kernel refuses to execute the file (ENOEXEC), so the start has to fall
  // back to the shell, with the arguments and the exit code kept.
  std::ofstream(script) << "echo ran \"$@\"\nexit 7\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  for (bool viaFork : {false, true}) {
    // The second name is relative and contains a slash, so it must be resolved in the job's
    // working folder, not in the test's.
    for (const std::string& name : {script.string(), std::string("bin/plain-script")}) {
      SCOPED_TRACE(name + (viaFork ? " (fork)" : " (posix_spawn)"));
      SpawnRequest job{{name, "a b", "c"}, {}, dir.path(), {}, {}, {}};
      job.out = Redirect::toFile(dir.path() / "out");
      job.stopWithParent = viaFork;
      EXPECT_EQ(Subprocess::spawn(job).wait(), 7);
      EXPECT_EQ(readText(dir.path() / "out"), "ran a b c\n");
    }
  }
}

TEST(SubprocessTest, AnIgnoredSigpipeIsDefaultAgainInTheChild) {
  TempDir dir;
  // An ignored signal stays ignored across exec, unlike one with a handler, so the child would
  // inherit this unless the start resets it. The old setting is put back at the end for the tests
  // that follow.
  auto old = ::signal(SIGPIPE, SIG_IGN);
  for (bool viaFork : {false, true}) {
    SCOPED_TRACE(viaFork ? "fork" : "posix_spawn");
    // The child's own mask of ignored signals, in hexadecimal.
    SpawnRequest job{
        {"/bin/sed", "-n", "s/^SigIgn:\\s*//p", "/proc/self/status"}, {}, {}, {}, {}, {}};
    job.out = Redirect::toFile(dir.path() / "out");
    job.stopWithParent = viaFork;
    EXPECT_EQ(Subprocess::spawn(job).wait(), 0);
    const uint64_t ignored = std::stoull(readText(dir.path() / "out"), nullptr, 16);
    // Signal n is bit n - 1 of the mask: SIGPIPE is 13 on Linux, so the bit tested is 0x1000.
    // Other signals may be ignored without failing the test.
    EXPECT_EQ(ignored & (uint64_t{1} << (SIGPIPE - 1)), 0u) << std::hex << ignored;
  }
  ::signal(SIGPIPE, old);
}

TEST(SubprocessTest, SignalDeathGivesCodeAbove128) {
  Subprocess p = Subprocess::spawn(SpawnRequest{{"/bin/sleep", "30"}, {}, {}, {}, {}, {}});
  EXPECT_EQ(p.tryWait(), std::nullopt);
  p.terminate();
  // terminate() without an argument sends SIGTERM, signal 15, which gives 143.
  EXPECT_EQ(p.wait(), 128 + 15);
}

TEST(ProcessHandleTest, StartTimeIsNearNowForAFreshChild) {
  const int64_t before = currentTimeMillis();
  Subprocess p = Subprocess::spawn(SpawnRequest{{"/bin/sleep", "30"}, {}, {}, {}, {}, {}});
  ASSERT_TRUE(p.handle().startTime);
  // Boot time has whole-second resolution and ticks are 10 ms.
  EXPECT_NEAR(static_cast<double>(*p.handle().startTime), static_cast<double>(before), 3000.0);
  // A second reading must give exactly the same value, since the start time is what tells a
  // process from a later one with the same id.
  EXPECT_EQ(processStartTime(p.pid()), p.handle().startTime);
  EXPECT_TRUE(p.handle().isAlive());
  p.terminate(true);
  p.wait();
  EXPECT_FALSE(p.handle().isAlive());
  // wait() has reaped the child, so its id no longer names a process.
  EXPECT_EQ(ProcessHandle::of(p.pid()), std::nullopt);
}

TEST(ProcessHandleTest, EndedButUnreapedChildCountsAsEnded) {
  Subprocess p = Subprocess::spawn(SpawnRequest{{"/bin/true"}, {}, {}, {}, {}, {}});
  // Not waited for: the child stays a zombie, which still has a /proc entry.
  EXPECT_TRUE(waitUntil([&] { return !processExists(p.pid()); }));
  EXPECT_FALSE(p.handle().isAlive());
  // Looking at the ended child must not reap it: its exit code is still there for wait().
  EXPECT_EQ(p.wait(), 0);
}

TEST(ProcessHandleTest, ReusedIdWithOtherStartTimeIsNotAlive) {
  ProcessHandle self = ProcessHandle::current();
  ASSERT_TRUE(self.startTime);
  EXPECT_TRUE(self.isAlive());
  // The same id with a start time five seconds off stands for an earlier process whose id was
  // given out again. Without a start time, as in the next check, the id alone decides.
  EXPECT_FALSE((ProcessHandle{self.pid, *self.startTime - 5000}).isAlive());
  EXPECT_TRUE((ProcessHandle{self.pid, std::nullopt}).isAlive());
  EXPECT_EQ(processStartTime(-1), std::nullopt);
  // 0 is no process id, but kill() takes it as the caller's own group, so a plain probe with
  // signal 0 would succeed.
  EXPECT_FALSE(processExists(0));
}

TEST(ProcessHandleTest, HandlesCompareByIdAndKnownStartTimes) {
  struct Case {
    ProcessHandle a, b;
    bool equal;
  };
  // An unknown start time matches any other, so equality is not transitive: {5, 10} equals {5,
  // unknown}, which equals {5, 11}, yet {5, 10} and {5, 11} differ. Handles with unknown times
  // therefore make poor keys for sets or maps.
  const Case cases[] = {
      {{5, 10}, {5, 10}, true}, {{5, 10}, {5, 11}, false}, {{5, 10}, {5, {}}, true},
      {{5, {}}, {5, 11}, true}, {{5, {}}, {6, {}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a.toString() + " vs " + c.b.toString());
    EXPECT_EQ(c.a == c.b, c.equal);
  }
}

}  // namespace
}  // namespace vorn::platform
