// The runner of the daemon's RunSubprocess requests: the child shares the user's terminal, and
// whatever goes wrong before or while it runs is answered with exit code 1, printing nothing.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>

#include "exchange/ConsoleStreams.hpp"
#include "exchange/DaemonRpc.hpp"
#include "platform/ProcessEnvironment.hpp"
#include "platform/Subprocess.hpp"
#include "shared/EnvMap.hpp"
#include "shared/Error.hpp"
#include "shared/NonFatal.hpp"

namespace vorn::DaemonRpc {

namespace {

using std::chrono::milliseconds;

// A limit past this (about a century) is waited for without one: adding it to the clock would
// overflow and end the wait at once.
constexpr int64_t kLongestLimitMillis = int64_t{100} * 365 * 24 * 60 * 60 * 1000;
constexpr milliseconds kTerminateGrace{100};

// A NUL would cut the text short on its way to the system, so another command, or another
// variable, than the one asked for would run.
void requireNoNul(const std::string& text, const char* what) {
  if (text.find('\0') != std::string::npos) {
    throw InvalidArgument(std::string("NUL character in ") + what);
  }
}

platform::SpawnRequest spawnRequestFor(const LauncherSubprocess::Config& c) {
  platform::SpawnRequest job;
  for (const auto& arg : c.cmd) requireNoNul(arg, "a command argument");
  job.argv = c.cmd;
  requireNoNul(c.cwd, "the working directory");
  std::filesystem::path cwd(c.cwd);
  if (!cwd.is_absolute()) throw InvalidArgument("Not an absolute path: " + c.cwd);
  job.workingDir = cwd;
  EnvMap env = c.propagateEnv ? platform::processEnvironment() : EnvMap{};
  for (const auto& [name, value] : c.env) {
    if (name.empty() || name.find('=') != std::string::npos) {
      throw InvalidArgument("Invalid environment variable name: " + name);
    }
    requireNoNul(name, "an environment variable name");
    requireNoNul(value, "an environment variable value");
    env.set(name, value);
  }
  job.env = std::move(env);
  job.err = c.mergeErrIntoOut ? platform::Redirect::sameAsOut() : platform::Redirect::inherit();
  job.stopWithParent = true;
  return job;
}

int waitWithLimit(platform::Subprocess& child, int64_t timeoutMillis) {
  if (timeoutMillis == -1 || timeoutMillis > kLongestLimitMillis) return child.wait();
  if (auto code = child.waitFor(milliseconds(std::max<int64_t>(timeoutMillis, 0)))) return *code;
  child.terminate();
  if (auto code = child.waitFor(kTerminateGrace)) return *code;
  child.terminate(true);
  return child.wait();
}

SubprocessResult runWithInheritedStreams(const RunSubprocess& request) {
  auto run = NonFatal::Try([&] {
    if (!request.config) throw InvalidArgument("RunSubprocess without a configuration");
    platform::SpawnRequest job = spawnRequestFor(*request.config);
    // Output the launcher has forwarded but not yet written (a line without its end, held by
    // the console forwarders) must reach the terminal before the child's own.
    ConsoleStreams::flush();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    platform::Subprocess child = platform::Subprocess::spawn(job);
    return SubprocessResult{waitWithLimit(child, request.config->timeoutMillis)};
  });
  return run.isSuccess() ? std::move(run).get() : SubprocessResult{1};
}

}  // namespace

RunSubprocessFn defaultRunSubprocessWithStreams() { return runWithInheritedStreams; }

}  // namespace vorn::DaemonRpc
