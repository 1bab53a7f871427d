// A small program with two roles that the child-process tests start as real processes.
//
// Named "java" (a link in a fake Java home or on a PATH folder) it stands in for the Java
// runtime: it writes its argv, working folder, environment, pid and process group as JSON to
// the file named by FAKE_JAVA_REPORT (atomically: the file's appearance is the test's signal),
// one line to each of stdout and stderr, then sleeps FAKE_JAVA_SLEEP_MS (at most two minutes),
// raises FAKE_JAVA_SIGNAL or exits with FAKE_JAVA_EXIT (default 0).
//
// Under any other name it is a launcher-like caller:
//   launch-daemon <workspace> <daemonDir> <outDir> <classPathEntry>
//   launch-no-daemon <workspace> <outDir> <classPathEntry>
// each with this process's own environment; then it waits (at most two minutes) for a signal.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/ProcessEnvironment.hpp"
#include "provision/VornProcessLauncherChildProcesses.hpp"
#include "shared/DecimalText.hpp"

extern char** environ;

namespace fs = std::filesystem;
using namespace vorn;

namespace {

constexpr int64_t kLongestSleepMs = 120000;

int64_t envNumber(const char* name, int64_t fallback) {
  const char* v = std::getenv(name);
  if (!v) return fallback;
  return DecimalText::parseInt64(v).value_or(fallback);
}

void sleepMs(int64_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, kLongestSleepMs)));
}

int fakeJava(int argc, char** argv) {
  nlohmann::ordered_json report;
  report["argv"] = nlohmann::ordered_json::array();
  for (int i = 0; i < argc; ++i) report["argv"].push_back(argv[i]);
  std::error_code ec;
  report["cwd"] = fs::current_path(ec).string();
  report["env"] = nlohmann::ordered_json::object();
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    const size_t eq = entry.find('=');
    report["env"][entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
  }
  report["pid"] = ::getpid();
  report["pgid"] = ::getpgrp();
  report["stdin"] = fs::read_symlink("/proc/self/fd/0", ec).string();
  if (const char* file = std::getenv("FAKE_JAVA_REPORT")) {
    const std::string tmp = std::string(file) + ".tmp";
    std::ofstream(tmp, std::ios::binary | std::ios::trunc) << report.dump();
    fs::rename(tmp, file, ec);
  }
  std::cout << "fake java out" << std::endl;
  std::cerr << "fake java err" << std::endl;
  sleepMs(envNumber("FAKE_JAVA_SLEEP_MS", 0));
  if (const int64_t sig = envNumber("FAKE_JAVA_SIGNAL", 0); sig > 0) {
    ::signal(static_cast<int>(sig), SIG_DFL);
    ::raise(static_cast<int>(sig));
  }
  return static_cast<int>(envNumber("FAKE_JAVA_EXIT", 0));
}

int launcher(int argc, char** argv) {
  const std::string behaviour = argc > 1 ? argv[1] : "";
  const EnvMap& env = platform::processEnvironment();
  if (behaviour == "launch-daemon" && argc == 6) {
    platform::Subprocess daemon = VornProcessLauncher::launchVornDaemon(
        AbsolutePath(argv[3]), OutFolderMode::REGULAR, AbsolutePath(argv[4]),
        {AbsolutePath(argv[5])}, false, AbsolutePath(argv[2]), env, {});
    std::cout << "daemon " << daemon.pid() << std::endl;
  } else if (behaviour == "launch-no-daemon" && argc == 5) {
    const int32_t code = VornProcessLauncher::launchVornNoDaemon(
        {}, OutFolderMode::REGULAR, AbsolutePath(argv[3]), {AbsolutePath(argv[4])},
        "vorn.daemon.VornNoDaemonMain", false, AbsolutePath(argv[2]), env, {});
    std::cout << "exit " << code << std::endl;
  } else {
    std::cerr << "usage: launch-daemon <workspace> <daemonDir> <outDir> <cp> | "
                 "launch-no-daemon <workspace> <outDir> <cp>"
              << std::endl;
    return 2;
  }
  sleepMs(kLongestSleepMs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (fs::path(argv[0]).filename() == "java") return fakeJava(argc, argv);
    return launcher(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "helper failed: " << e.what() << std::endl;
    return 2;
  }
}
