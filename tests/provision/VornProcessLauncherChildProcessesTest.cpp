#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ChildrenFixture.hpp"
#include "platform/ProcessHandle.hpp"
#include "platform/Subprocess.hpp"
#include "platform/SystemProperties.hpp"
#include "provision/VornProcessLauncherChildProcesses.hpp"
#include "shared/Error.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using testing::readText;
using testing::writeText;

std::vector<fs::path> entries(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path());
  return out;
}

// For its lifetime, standard input is the reading end of a pipe (the test's own is put back
// after), as when a launcher is the last command of a pipeline.
class PipeOnStandardInput {
 public:
  PipeOnStandardInput() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    saved_ = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    EXPECT_EQ(::dup2(fds[0], 0), 0);
    ::close(fds[0]);
    writeEnd_ = fds[1];
  }
  ~PipeOnStandardInput() {
    if (saved_ >= 0) {
      ::dup2(saved_, 0);
      ::close(saved_);
    } else {
      ::close(0);
    }
    ::close(writeEnd_);
  }
  PipeOnStandardInput(const PipeOnStandardInput&) = delete;
  PipeOnStandardInput& operator=(const PipeOnStandardInput&) = delete;

 private:
  int saved_ = -1;
  int writeEnd_ = -1;
};

class ChildProcessesTest : public testing::ChildrenFixture {
 protected:
  int32_t runNoDaemon(const Args& args) {
    return VornProcessLauncher::launchVornNoDaemon(args, OutFolderMode::REGULAR, outDir, classPath,
                                                   "vorn.daemon.VornNoDaemonMain", false, workspace,
                                                   effectiveEnv(), {}, launch);
  }
  fs::path runFolders() const { return outDir / "vorn-no-daemon"; }
};

// The process environment with the added variables over it, and nothing of the effective
// environment's own.
EnvMap childEnvironment(const EnvMap& processEnv, const AbsolutePath& workspace) {
  EnvMap env = processEnv;
  env.set("VORN_WORKSPACE_ROOT", workspace.string());
  env.set("VORN_ENABLE_STATIC_CHECKS", "true");
  env.set("VORN_EXECUTABLE_PATH", fs::read_symlink("/proc/self/exe").string());
  env.set("JDK_JAVA_OPTIONS", "-Xss4m");
  return env;
}

TEST_F(ChildProcessesTest, NoDaemonChildGetsItsCommandLineFolderAndEnvironment) {
  struct Case {
    const char* name;
    bool system;
  };
  for (const Case c : {Case{"provisioned home", false}, Case{"system java on PATH", true}}) {
    SCOPED_TRACE(c.name);
    fs::remove(report);
    if (c.system) {
      useSystemJava();
    } else {
      useJavaHome(std::nullopt, fakeHome);
    }
    SystemProperties::set("VORN_PROP", "v 1");
    SystemProperties::set("my.prop", "x 'y'");
    // The main flow has put the `vorn-opts` values in front of the arguments already.
    writeText(workspace / ".vorn-opts", "--from-opts\n");
    const Args args = {"--from-opts", "task", "arg with blank", "it's \"quoted\" $HOME\nand more"};

    ASSERT_EQ(runNoDaemon(args), 0);
    SystemProperties::remove("VORN_PROP");
    SystemProperties::remove("my.prop");

    const nlohmann::json r = waitForReport();
    const Args argv = argvOf(r);
    ASSERT_GT(argv.size(), 16u);
    const fs::path runDir = argv[argv.size() - args.size() - 4];
    EXPECT_EQ(runDir.parent_path(), runFolders());
    EXPECT_EQ(runDir.filename().string().size(), 8u);
    Args expected = {c.system ? (fakeBin / "java").string() : (fakeHome / "bin" / "java").string(),
                     "-DVORN_PROP=v 1", "-Dfile.encoding=UTF-8", "-Dsun.stdout.encoding=UTF-8",
                     "-Dsun.stderr.encoding=UTF-8"};
    if (!c.system) {
      expected.insert(expected.end(), {"--sun-misc-unsafe-memory-access=allow",
                                       "--enable-native-access=ALL-UNNAMED"});
    }
    expected.insert(expected.end(),
                    {"-cp", classPath[0].string() + ":" + classPath[1].string(), "-DVORN_PROP=v 1",
                     "-Dmy.prop=x 'y'", "vorn.daemon.VornNoDaemonMain", runDir.string(), "regular",
                     outDir.string(), "false"});
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(argv, expected);
    EXPECT_EQ(r.value("cwd", ""), (runDir / "sandbox").string());
    EXPECT_EQ(envOf(r), childEnvironment(launch.processEnv, workspace));
    // The build shares the launcher's process group: a Ctrl-C reaches it.
    EXPECT_EQ(r.value("pgid", 0), ::getpgrp());
    std::error_code ec;
    EXPECT_EQ(r.value("stdin", "?"), fs::read_symlink("/proc/self/fd/0", ec).string())
        << "the build reads the launcher's standard input";
    EXPECT_TRUE(entries(runFolders()).empty()) << "the run folder is removed";
  }
}

TEST_F(ChildProcessesTest, NoDaemonReturnsTheChildsCodeAndRemovesTheRunFolder) {
  useSystemJava();
  struct Case {
    const char* name;
    const char* variable;
    const char* value;
    int32_t code;
  };
  const Case cases[] = {{"success", "FAKE_JAVA_EXIT", "0", 0},
                        {"failure", "FAKE_JAVA_EXIT", "3", 3},
                        {"retry", "FAKE_JAVA_EXIT", "101", 101},
                        {"killed", "FAKE_JAVA_SIGNAL", "9", 128 + 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    launch.processEnv.erase("FAKE_JAVA_EXIT");
    launch.processEnv.set(c.variable, c.value);
    EXPECT_EQ(runNoDaemon({}), c.code);
    EXPECT_TRUE(entries(runFolders()).empty());
  }
}

TEST_F(ChildProcessesTest, FailedSpawnLeavesTheRunFolder) {
  const fs::path noJava = base / "home without java";
  fs::create_directories(noJava);
  useJavaHome(std::nullopt, noJava);
  const std::string message = testing::errorOf([&] { runNoDaemon({"task"}); });
  EXPECT_TRUE(
      message.starts_with("Cannot run program \"" + (noJava / "bin" / "java").string() + "\""))
      << message;
  const std::vector<fs::path> left = entries(runFolders());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(fs::is_directory(left[0] / "sandbox"));
}

TEST_F(ChildProcessesTest, DaemonGetsItsCommandLineAndFreshOutputFiles) {
  useJavaHome(std::nullopt, fakeHome);
  const AbsolutePath daemonDir = outDir / "vorn-daemon";
  writeText(daemonDir.path() / "stdout", "output of an earlier daemon, longer than the new one\n");
  writeText(daemonDir.path() / "stderr", "errors of an earlier daemon, longer than the new one\n");
  SystemProperties::set("VORN_PROP", "v");
  SystemProperties::set("my.prop", "x");

  std::optional<platform::Subprocess> started;
  {
    PipeOnStandardInput pipeline;
    started =
        VornProcessLauncher::launchVornDaemon(daemonDir, OutFolderMode::BSP, outDir, classPath,
                                              true, workspace, effectiveEnv(), {}, launch);
  }
  platform::Subprocess& daemon = *started;
  SystemProperties::remove("VORN_PROP");
  SystemProperties::remove("my.prop");
  ASSERT_EQ(testing::waitWithDeadline(daemon), 0);

  const nlohmann::json r = waitForReport();
  const Args expected = {(fakeHome / "bin" / "java").string(),
                         "-DVORN_PROP=v",
                         "-Dfile.encoding=UTF-8",
                         "-Dsun.stdout.encoding=UTF-8",
                         "-Dsun.stderr.encoding=UTF-8",
                         "--sun-misc-unsafe-memory-access=allow",
                         "--enable-native-access=ALL-UNNAMED",
                         "-cp",
                         classPath[0].string() + ":" + classPath[1].string(),
                         "vorn.daemon.VornDaemonMain",
                         daemonDir.string(),
                         "bsp",
                         outDir.string(),
                         "true"};
  EXPECT_EQ(argvOf(r), expected);
  EXPECT_EQ(r.value("cwd", ""), (daemonDir.path() / "sandbox").string());
  EXPECT_EQ(envOf(r), childEnvironment(launch.processEnv, workspace));
  EXPECT_EQ(r.value("pgid", 0), daemon.pid()) << "the daemon leads a process group of its own";
  EXPECT_EQ(r.value("stdin", ""), "/dev/null") << "the daemon gets its input over the channel";
  EXPECT_EQ(readText(daemonDir.path() / "stdout"), "fake java out\n");
  EXPECT_EQ(readText(daemonDir.path() / "stderr"), "fake java err\n");
}

// A launcher-like child starts the child and is then stopped by a SIGINT to its process group,
// as a Ctrl-C at its terminal would: the daemon lives on, the no-daemon build goes with it.
TEST_F(ChildProcessesTest, OnlyTheDaemonOutlivesACtrlCToTheLauncher) {
  useSystemJava();
  launch.processEnv.set("FAKE_JAVA_SLEEP_MS", "60000");
  struct Case {
    const char* behaviour;
    bool survives;
  };
  for (const Case c : {Case{"launch-daemon", true}, Case{"launch-no-daemon", false}}) {
    SCOPED_TRACE(c.behaviour);
    fs::remove(report);
    platform::SpawnRequest job;
    job.argv = {VORN_CHILDREN_HELPER, c.behaviour, workspace.string()};
    if (c.survives) job.argv.push_back((outDir / "vorn-daemon").string());
    job.argv.insert(job.argv.end(), {outDir.string(), classPath[0].string()});
    job.env = launch.processEnv;
    job.in = platform::Redirect::null();
    job.out = platform::Redirect::toFile(tmp / "launcher.out");
    job.newProcessGroup = true;  // the signal below must not reach this test
    platform::Subprocess launcher = platform::Subprocess::spawn(job);

    const nlohmann::json r = waitForReport();
    const int64_t java = r.value("pid", int64_t{0});
    ASSERT_GT(java, 0);
    ASSERT_EQ(::kill(-static_cast<pid_t>(launcher.pid()), SIGINT), 0);
    EXPECT_EQ(testing::waitWithDeadline(launcher), 128 + SIGINT);

    bool gone = false;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(c.survives ? 1 : 30);
    while (!gone && std::chrono::steady_clock::now() < deadline) {
      gone = !platform::processExists(java);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(gone, !c.survives);
    if (!gone) ::kill(static_cast<pid_t>(java), SIGKILL);
  }
}

}  // namespace
}  // namespace vorn
