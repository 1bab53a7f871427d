/*
 * Starts the Java children of the launcher and, for the one-shot build, waits and cleans up. Both
 * launch functions take the Java command line from vornLaunchJvmCommand, append the main class and
 * its positional arguments, and pass the result to configureRunVornProcess, which makes the
 * sandbox, layers the added variables over the process environment and spawns. The one-shot build
 * then owns its run folder until the child has ended and removes it. A daemon is handed back
 * running instead, and its folder stays.
 */
#include "provision/VornProcessLauncherChildProcesses.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <random>
#include <string_view>

#include "platform/ExecutableSearch.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ProcessEnvironment.hpp"
#include "provision/ClientUtil.hpp"
#include "provision/VornProcessLauncherProjectSettings.hpp"
#include "shared/Error.hpp"

namespace vorn::VornProcessLauncher {

namespace fs = std::filesystem;

namespace {

// Without the characters 0 to 32 at both ends, as the runtime's trim does.
std::string trimmed(std::string_view s) {
  // The casts to unsigned char keep text beyond ASCII whole: where char is signed, the byte 0xC3
  // would compare as -61, count as 32 or less and be cut off. A text of such low characters only
  // ends with b equal to e and gives an empty result.
  size_t b = 0;
  size_t e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return std::string(s.substr(b, e - b));
}

// Unset and empty look the same to the caller, which lets addedVariables join two variables
// without testing either.
std::string valueOr(const EnvMap& env, std::string_view name) {
  const std::string* v = env.find(name);
  return v ? *v : std::string();
}

const char* lockFlag(bool useFileLocks) { return useFileLocks ? "true" : "false"; }

void removeRunFolder(const AbsolutePath& runDir) {
  // With the error_code form a folder that is already gone is no failure, since remove_all then
  // has nothing to remove; a real failure is rethrown below with the folder's name.
  std::error_code ec;
  fs::remove_all(runDir.path(), ec);
  if (ec) throw IoError("Cannot remove the run folder " + runDir.string() + ": " + ec.message());
}

}  // namespace

void prepareVornRunFolder(const AbsolutePath& runDir) {
  const fs::path sandbox = runDir.path() / "sandbox";
  std::error_code ec;
  fs::create_directories(sandbox, ec);
  if (ec) throw IoError("Cannot create the folder " + sandbox.string() + ": " + ec.message());
}

std::string getExecutablePath() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  // Two different failures end here, an unreadable link and a target that is not absolute; `why`
  // tells them apart in the nested cause, while the outer message stays the same.
  if (ec || self.is_relative()) {
    const std::string why = ec ? ec.message() : "not an absolute path: " + self.string();
    throw RuntimeError("Failed to determine Vorn client executable path",
                       std::make_exception_ptr(IoError("Cannot read /proc/self/exe: " + why)));
  }
  return self.string();
}

std::string runFolderName(uint64_t mostSigBits, uint64_t leastSigBits) {
  // Folds 128 bits to 32 in two steps. For halves 0x0000000100000002 and 0x0000000300000004 the
  // first xor gives 0x0000000200000006, the second 2 ^ 6 = 4, and the name is "00000004".
  const uint64_t hilo = mostSigBits ^ leastSigBits;
  const uint32_t hash = static_cast<uint32_t>(hilo >> 32) ^ static_cast<uint32_t>(hilo);
  // Eight digits and the closing NUL: a 32-bit value never needs more than eight hex digits, and
  // the zero padding never gives fewer.
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(hash));
  return text;
}

std::string freshRunFolderName() {
  std::random_device random;
  auto draw64 = [&random] {
    // One draw yields 32 bits, so two fill the 64. The first is widened before the shift, because
    // shifting a 32-bit value by 32 is undefined.
    return (static_cast<uint64_t>(random()) << 32) ^ static_cast<uint64_t>(random());
  };
  // A version 4 (random) UUID: version nibble 4, variant bits 10.
  const uint64_t msb = (draw64() & ~uint64_t{0xF000}) | uint64_t{0x4000};
  // Clears the two top bits and then sets them to 10; without the clearing, a draw that starts
  // with 11 would keep its second bit.
  const uint64_t lsb = (draw64() & ~(uint64_t{3} << 62)) | (uint64_t{2} << 62);
  return runFolderName(msb, lsb);
}

EnvMap addedVariables(const AbsolutePath& workspace, const EnvMap& environment) {
  EnvMap added;
  added.set("VORN_WORKSPACE_ROOT", workspace.string());
  added.set("VORN_ENABLE_STATIC_CHECKS", "true");
  // The executable path is looked up only when needed, so an environment that already names it is
  // also spared the failure getExecutablePath can throw.
  if (!environment.contains("VORN_EXECUTABLE_PATH")) {
    added.set("VORN_EXECUTABLE_PATH", getExecutablePath());
  }
  // The joining space is there even when one side is empty, hence the trim: JAVA_OPTS "-Xmx1g"
  // alone gives " -Xmx1g" and then "-Xmx1g". With neither set only the space remains, the trimmed
  // text is empty, and a JDK_JAVA_OPTIONS in the process environment is left untouched.
  const std::string javaOptions =
      trimmed(valueOr(environment, "JDK_JAVA_OPTIONS") + " " + valueOr(environment, "JAVA_OPTS"));
  if (!javaOptions.empty()) added.set("JDK_JAVA_OPTIONS", javaOptions);
  return added;
}

platform::Subprocess configureRunVornProcess(const std::vector<std::string>& command,
                                             const AbsolutePath& runDir, platform::Redirect in,
                                             platform::Redirect out, platform::Redirect err,
                                             const AbsolutePath& workspace,
                                             const EnvMap& environment) {
  return configureRunVornProcess(command, runDir, std::move(in), std::move(out), std::move(err),
                                 workspace, environment, platform::processEnvironment(), false);
}

platform::Subprocess configureRunVornProcess(const std::vector<std::string>& command,
                                             const AbsolutePath& runDir, platform::Redirect in,
                                             platform::Redirect out, platform::Redirect err,
                                             const AbsolutePath& workspace,
                                             const EnvMap& environment, const EnvMap& processEnv,
                                             bool newProcessGroup) {
  // The sandbox becomes the child's working folder, so it has to exist before the spawn.
  prepareVornRunFolder(runDir);
  EnvMap childEnv = processEnv;
  for (const auto& [name, value] : addedVariables(workspace, environment)) {
    childEnv.set(name, value);
  }
  platform::SpawnRequest job;
  job.argv = command;
  // The child's search path is the one to search, not whichever the launcher runs with.
  if (!job.argv.empty()) {
    if (const std::string* path = childEnv.find("PATH")) {
      if (auto found = platform::findExecutable(job.argv[0], *path)) {
        // Made absolute because the child starts in the sandbox: a match found through a relative
        // PATH entry would no longer be valid from there. A name that is not found stays as given.
        job.argv[0] = platform::absolutePath(*found).string();
      }
    }
  }
  // Moved only now, since the lookup above holds a pointer into this map.
  job.env = std::move(childEnv);
  job.workingDir = runDir.path() / "sandbox";
  job.in = std::move(in);
  job.out = std::move(out);
  job.err = std::move(err);
  job.newProcessGroup = newProcessGroup;
  // Neither child is stopped with the launcher: the daemon outlives it, and the build, when the
  // launcher dies, ends on its own terms.
  job.stopWithParent = false;
  return platform::Subprocess::spawn(job);
}

int32_t launchVornNoDaemon(const std::vector<std::string>& args, OutFolderMode outFolderMode,
                           const AbsolutePath& outDir, const std::vector<AbsolutePath>& classPath,
                           const std::string& mainClass, bool useFileLocks,
                           const AbsolutePath& workspace, const EnvMap& environment,
                           const std::vector<std::string>& repositories) {
  return launchVornNoDaemon(args, outFolderMode, outDir, classPath, mainClass, useFileLocks,
                            workspace, environment, repositories, LaunchEnvironment::fromProcess());
}

int32_t launchVornNoDaemon(const std::vector<std::string>& args, OutFolderMode outFolderMode,
                           const AbsolutePath& outDir, const std::vector<AbsolutePath>& classPath,
                           const std::string& mainClass, bool useFileLocks,
                           const AbsolutePath& workspace, const EnvMap& environment,
                           const std::vector<std::string>& repositories,
                           const LaunchEnvironment& launch) {
  // Building the settings from launch's process environment keeps the two in agreement, as the
  // overload below expects.
  ProjectSettings settings(workspace, launch.processEnv);
  return launchVornNoDaemon(args, outFolderMode, outDir, classPath, mainClass, useFileLocks,
                            environment, repositories, settings, launch);
}

int32_t launchVornNoDaemon(const std::vector<std::string>& args, OutFolderMode outFolderMode,
                           const AbsolutePath& outDir, const std::vector<AbsolutePath>& classPath,
                           const std::string& mainClass, bool useFileLocks,
                           const EnvMap& environment, const std::vector<std::string>& repositories,
                           ProjectSettings& settings, const LaunchEnvironment& launch) {
  const AbsolutePath& workspace = settings.workspace();
  const AbsolutePath runDir = outDir / "vorn-no-daemon" / freshRunFolderName();
  // Made before the Java command is worked out, so an outDir that cannot be written fails first.
  // configureRunVornProcess makes the same folder again, which is harmless because an existing one
  // is accepted.
  prepareVornRunFolder(runDir);

  std::vector<std::string> command =
      vornLaunchJvmCommand(classPath, environment, settings, repositories, launch);
  // These must stand before the main class: java treats whatever follows the class name as
  // arguments of the program. A property `a` with the value `b` becomes "-Da=b".
  for (const auto& [name, value] : ClientUtil::getUserSetProperties()) {
    command.push_back("-D" + name + "=" + value);
  }
  command.push_back(mainClass);
  // The four values from here on are positional, and launchVornDaemon passes the same four in the
  // same order, with daemonDir as the folder. A change of order or number has to be matched by the
  // main classes that read them.
  command.push_back(runDir.string());
  command.push_back(asString(outFolderMode));
  command.push_back(outDir.string());
  command.emplace_back(lockFlag(useFileLocks));
  // The `vorn-opts` values already lead `args` (the main flow put them there), so they stand
  // once, as they travel once to a daemon.
  command.insert(command.end(), args.begin(), args.end());

  platform::Subprocess child = configureRunVornProcess(
      command, runDir, platform::Redirect::inherit(), platform::Redirect::inherit(),
      platform::Redirect::inherit(), workspace, environment, launch.processEnv, false);
  int exitCode;
  try {
    exitCode = child.wait();
  } catch (...) {
    // The cleanup's own error is dropped so that the failure of the wait is the one the caller
    // sees.
    std::error_code ignored;
    fs::remove_all(runDir.path(), ignored);
    throw;
  }
  // After a normal end, a failed removal is not ignored: the IoError reaches the caller in place
  // of the exit code.
  removeRunFolder(runDir);
  return exitCode;
}

platform::Subprocess launchVornDaemon(const AbsolutePath& daemonDir, OutFolderMode outFolderMode,
                                      const AbsolutePath& outDir,
                                      const std::vector<AbsolutePath>& classPath, bool useFileLocks,
                                      const AbsolutePath& workspace, const EnvMap& environment,
                                      const std::vector<std::string>& repositories) {
  return launchVornDaemon(daemonDir, outFolderMode, outDir, classPath, useFileLocks, workspace,
                          environment, repositories, LaunchEnvironment::fromProcess());
}

platform::Subprocess launchVornDaemon(const AbsolutePath& daemonDir, OutFolderMode outFolderMode,
                                      const AbsolutePath& outDir,
                                      const std::vector<AbsolutePath>& classPath, bool useFileLocks,
                                      const AbsolutePath& workspace, const EnvMap& environment,
                                      const std::vector<std::string>& repositories,
                                      const LaunchEnvironment& launch) {
  // The command differs from the one-shot build's in two ways: the user-set properties are not
  // added, and there are no build arguments after the lock flag.
  std::vector<std::string> command =
      vornLaunchJvmCommand(classPath, environment, workspace, repositories, launch);
  command.emplace_back("vorn.daemon.VornDaemonMain");
  command.push_back(daemonDir.string());
  command.push_back(asString(outFolderMode));
  command.push_back(outDir.string());
  command.emplace_back(lockFlag(useFileLocks));
  // The daemon reads its input over the channel; holding the launcher's standard input (a
  // pipe, say) would keep the writer of that pipe waiting for as long as the daemon lives.
  return configureRunVornProcess(command, daemonDir, platform::Redirect::null(),
                                 platform::Redirect::toFile(daemonDir.path() / "stdout"),
                                 platform::Redirect::toFile(daemonDir.path() / "stderr"), workspace,
                                 environment, launch.processEnv, true);
}

}  // namespace vorn::VornProcessLauncher
