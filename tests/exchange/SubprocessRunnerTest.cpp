// The runner of the daemon's RunSubprocess requests, against real programs. Most cases run it
// inside the helper program, whose standard output and error the test owns, so that what the
// child printed (and that the launcher printed nothing) can be checked.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "exchange/DaemonRpc.hpp"
#include "platform/Clock.hpp"
#include "platform/ProcessEnvironment.hpp"
#include "platform/ProcessHandle.hpp"
#include "platform/Subprocess.hpp"
#include "shared/EnvMap.hpp"
#include "support/FileText.hpp"
#include "support/TempDir.hpp"

namespace vorn {
namespace {

using DaemonRpc::RunSubprocess;
using LauncherSubprocess::Config;
using testing::readText;
using testing::TempDir;

// Longer than the 20000 ms limit that one table row gives its child, so a run that lasted up to
// that limit would still end within this wait.
constexpr std::chrono::seconds kDeadline{30};

struct Outcome {
  // Stays -1 when the helper did not end before the deadline, which no row expects as an exit
  // code.
  int exitCode = -1;
  std::string out, err;
};

// Starts the helper that runs `config` (nullopt: a request without one) and waits for it,
// with a deadline. The helper's environment holds VORN_EXCHANGE_T=inherited.
class RunnerHelper {
 public:
  // `held`: the texts the helper's console forwarders hold when the run starts.
  explicit RunnerHelper(const std::optional<Config>& config,
                        const std::vector<std::string>& held = {}) {
    platform::SpawnRequest job;
    job.argv = {VORN_EXCHANGE_HELPER, "run",
                config ? DaemonRpc::configCodec().encode(*config) : "null"};
    job.argv.insert(job.argv.end(), held.begin(), held.end());
    EnvMap env = platform::processEnvironment();
    env.set("VORN_EXCHANGE_T", "inherited");
    job.env = env;
    job.out = platform::Redirect::toFile(dir_ / "out");
    job.err = platform::Redirect::toFile(dir_ / "err");
    child_.emplace(platform::Subprocess::spawn(job));
  }
  ~RunnerHelper() {
    child_->terminate(true);
    child_->wait();
  }
  platform::Subprocess& process() { return *child_; }
  std::string output() const { return readText(dir_ / "out"); }

  // A timeout is recorded as a test failure and still returns what was printed so far; stopping
  // the helper is left to the destructor.
  Outcome finish() {
    auto code = child_->waitFor(kDeadline);
    EXPECT_TRUE(code.has_value()) << "the runner did not answer in time";
    return {code.value_or(-1), readText(dir_ / "out"), readText(dir_ / "err")};
  }

 private:
  TempDir dir_{"vorn-exchange"};
  std::optional<platform::Subprocess> child_;
};

struct RunCase {
  const char* name;
  Config config;
  int exitCode;
  std::string out, err;
};

TEST(SubprocessRunnerTest, RunsTheChildInTheLaunchersStreamsAndAnswersItsExitCode) {
  TempDir work{"vorn-exchange-cwd"};
  const std::string cwd = work.str();
  const std::string sh = "/bin/sh";
  // Config is filled by position: cmd, env, cwd, timeoutMillis, mergeErrIntoOut, propagateEnv. A
  // run that cannot start is expected to give exit code 1 with both streams empty. The NUL row
  // passes the length 15 (6 + 1 + 8 characters) because the literal alone would end at the NUL; a
  // shell given the cut text would exit 0, so the expected 1 shows that the argument is refused.
  const RunCase cases[] = {
      {"exit code",
       {{sh, "-c", "echo shown; echo warned >&2; exit 3"}, {}, cwd},
       3,
       "shown\n",
       "warned\n"},
      {"arguments stay words", {{"printf", "[%s]", "a b", "*"}, {}, cwd}, 0, "[a b][*]", ""},
      {"working directory", {{"pwd"}, {}, cwd}, 0, cwd + "\n", ""},
      {"merged error",
       {{sh, "-c", "echo out; echo err >&2"}, {}, cwd, -1, true},
       0,
       "out\nerr\n",
       ""},
      {"environment added to ours",
       {{sh, "-c", "printf %s \"$VORN_EXCHANGE_T $VORN_EXCHANGE_U\""},
        {{"VORN_EXCHANGE_U", "u"}},
        cwd},
       0,
       "inherited u",
       ""},
      {"environment replaces ours",
       {{sh, "-c", "printf %s \"$VORN_EXCHANGE_T\""}, {{"VORN_EXCHANGE_T", "replaced"}}, cwd},
       0,
       "replaced",
       ""},
      {"only the given environment",
       {{"env"}, {{"ONLY", "1"}}, cwd, -1, false, false},
       0,
       "ONLY=1\n",
       ""},
      {"a limit not reached", {{sh, "-c", "exit 4"}, {}, cwd, 20000}, 4, "", ""},
      {"the longest limit",
       {{sh, "-c", "exit 5"}, {}, cwd, std::numeric_limits<int64_t>::max()},
       5,
       "",
       ""},
      {"relative cwd", {{"pwd"}, {}, "relative/dir"}, 1, "", ""},
      {"empty cwd", {{"pwd"}, {}, ""}, 1, "", ""},
      {"missing cwd", {{"pwd"}, {}, cwd + "/missing"}, 1, "", ""},
      {"missing program", {{"vorn-no-such-program"}, {}, cwd}, 1, "", ""},
      {"missing program by path", {{cwd + "/nothing-here"}, {}, cwd}, 1, "", ""},
      {"empty command", {{}, {}, cwd}, 1, "", ""},
      {"NUL in an argument", {{sh, "-c", std::string("exit 0\0; exit 9", 15)}, {}, cwd}, 1, "", ""},
      {"= in a variable name", {{"true"}, {{"A=B", "x"}}, cwd}, 1, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunnerHelper helper(c.config);
    Outcome outcome = helper.finish();
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
  }
}

TEST(SubprocessRunnerTest, ARequestWithoutConfigurationIsAFailedRun) {
  RunnerHelper helper(std::nullopt);
  Outcome outcome = helper.finish();
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.out + outcome.err, "");
}

TEST(SubprocessRunnerTest, HeldConsoleTextComesBeforeTheChildsOutput) {
  RunnerHelper helper(Config{{"/bin/sh", "-c", "echo child-out; echo child-err >&2"}, {}, "/"},
                      {"held out, ", "held err, "});
  Outcome outcome = helper.finish();
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.out, "held out, child-out\n");
  EXPECT_EQ(outcome.err, "held err, child-err\n");
}

// The exit code of a child ended by a signal is 128 plus the signal number: 143 for SIGTERM (15),
// 137 for SIGKILL (9).
struct LimitCase {
  const char* name;
  std::vector<std::string> cmd;
  int exitCode;
};

TEST(SubprocessRunnerTest, AChildPastItsLimitIsTerminatedThenKilled) {
  // An ignored signal stays ignored across exec, so in the second row sleep itself ignores SIGTERM
  // and only SIGKILL can end it.
  const LimitCase cases[] = {
      {"terminated", {"sleep", "60"}, 128 + SIGTERM},
      {"killed when it ignores termination",
       {"/bin/sh", "-c", "trap '' TERM; exec sleep 60"},
       128 + SIGKILL},
  };
  // Called in the test process itself, since these children print nothing and the elapsed time
  // should not include a helper's start.
  auto run = DaemonRpc::defaultRunSubprocessWithStreams();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t start = platform::currentTimeMillis();
    auto result = run(RunSubprocess{Config{c.cmd, {}, "/", 500}});
    const int64_t elapsed = platform::currentTimeMillis() - start;
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_GE(elapsed, 500);
    EXPECT_LT(elapsed, 30000);  // the sleep would have taken 60 s
  }
}

TEST(SubprocessRunnerTest, TheChildIsStoppedWhenTheLauncherDies) {
  // exec keeps the process id, so the number the shell prints is also that of the sleep that
  // replaces it.
  RunnerHelper helper(Config{{"/bin/sh", "-c", "echo $$; exec sleep 60"}, {}, "/"});
  std::optional<int64_t> childPid;
  const int64_t end = platform::currentTimeMillis() + 30000;
  while (!childPid && platform::currentTimeMillis() < end) {
    std::string out = helper.output();
    // Waits for the line feed because a read between partial writes could yield only the first
    // digits of the id.
    if (out.find('\n') != std::string::npos) {
      childPid = std::stoll(out);
    } else {
      platform::sleepMillis(5);
    }
  }
  ASSERT_TRUE(childPid) << "the child never started";
  // Without a living child here, the check that it is gone at the end would prove nothing.
  ASSERT_TRUE(platform::processExists(*childPid));
  helper.process().terminate(true);
  helper.process().wait();
  // The child may end a little after the launcher, so its absence is polled for, within what is
  // left of the same 30 seconds.
  while (platform::processExists(*childPid) && platform::currentTimeMillis() < end) {
    platform::sleepMillis(5);
  }
  EXPECT_FALSE(platform::processExists(*childPid));
}

}  // namespace
}  // namespace vorn
