// A launcher whose standard output is a closed pipe, and one whose terminal goes away: it ends,
// and the daemon lives on to serve the next run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include "Background.hpp"
#include "support/FileText.hpp"
#include "support/WaitUntil.hpp"

namespace vorn::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// A failed ASSERT here returns from this helper only, not from the calling test. Comparing the pid
// rules out a daemon that died and was quietly replaced.
void expectTheDaemonServesOn(Workspace& ws, int64_t daemon) {
  VornRunResult next = ws.run({"pid"});
  ASSERT_EQ(next.exitCode, 0) << next.describe();
  EXPECT_EQ(next.out, "pid " + std::to_string(daemon) + "\n");
}

TEST(StreamsTest, AClosedPipeOnStandardOutputEndsTheLauncherOnly) {
  Workspace ws;
  VornRunResult first = ws.run({"pid"});
  ASSERT_EQ(first.exitCode, 0) << first.describe();
  auto daemon = ws.daemonPid();
  ASSERT_TRUE(daemon);
  // As typed at a shell: `true` is gone long before the daemon's output comes back.
  platform::SpawnRequest job;
  job.argv = {"sh", "-c",
              "{ \"$0\" echo hi \\; bytes 200000 100; echo \"rc=$?\" >&2; } | true; echo done",
              vornExecutable().string()};
  job.env = ws.env;
  job.workingDir = ws.dir();
  job.in = platform::Redirect::null();
  job.out = platform::Redirect::toFile(ws.root() / "shell.out");
  job.err = platform::Redirect::toFile(ws.root() / "shell.err");
  platform::Subprocess shell = platform::Subprocess::spawn(job);
  auto code = shell.waitFor(milliseconds(30000));
  if (!code) shell.terminate(true);
  ASSERT_TRUE(code) << "the pipeline still runs after 30 s";
  EXPECT_EQ(readText(ws.root() / "shell.out"), "done\n");
  std::string err = readText(ws.root() / "shell.err");
  // Not killed by SIGPIPE: the text nobody reads is dropped and the daemon's code comes back.
  EXPECT_EQ(err, "rc=0\n");
  expectTheDaemonServesOn(ws, *daemon);
}

TEST(StreamsTest, ATerminalThatGoesAwayEndsTheLauncherOnly) {
  Workspace ws;
  VornRunResult first = ws.run({"pid"});
  ASSERT_EQ(first.exitCode, 0) << first.describe();
  auto daemon = ws.daemonPid();
  ASSERT_TRUE(daemon);

  // O_CLOEXEC keeps the master out of the launcher: a copy held there would keep the terminal
  // alive after the close below. O_NOCTTY stops it from becoming the test's controlling terminal.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  // The slave side can be opened only after it has been granted and unlocked, so both calls
  // precede the spawn.
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);
  platform::SpawnRequest job;
  job.argv = {vornExecutable().string(),
              "echo",
              "before",
              ";",
              "flush",
              ";",
              "sleep",
              "500",
              ";",
              "bytes",
              "100000",
              "100",
              ";",
              "echo",
              "after"};
  job.env = ws.env;
  job.workingDir = ws.dir();
  job.in = platform::Redirect::toFile(slave);
  job.out = platform::Redirect::toFile(slave);
  job.err = platform::Redirect::toFile(slave);
  platform::Subprocess launcher = platform::Subprocess::spawn(job);
  std::string seen;
  bool before = waitUntil(
      [&] {
        pollfd p{master, POLLIN, 0};
        char buf[4096];
        // The zero timeout drains what is ready without blocking, leaving the waiting to
        // waitUntil.
        while (::poll(&p, 1, 0) > 0) {
          ssize_t r = ::read(master, buf, sizeof buf);
          // A hang-up also makes poll return at once, so leaving on a failed or empty read
          // prevents an endless loop.
          if (r <= 0) break;
          seen.append(buf, static_cast<size_t>(r));
        }
        // A search, not an equality check, because a terminal by default turns each newline into a
        // carriage return and a newline.
        return seen.find("before") != std::string::npos;
      },
      30000);
  ::close(master);  // the terminal window is closed
  auto code = launcher.waitFor(milliseconds(30000));
  if (!code) launcher.terminate(true);
  // Checked only after the master is closed and the launcher has ended, so a failure here leaves
  // neither behind.
  ASSERT_TRUE(before) << seen;
  ASSERT_TRUE(code) << "the launcher still runs 30 s after its terminal went away";
  EXPECT_TRUE(processAlive(*daemon));
  expectTheDaemonServesOn(ws, *daemon);
}

}  // namespace
}  // namespace vorn::testing
