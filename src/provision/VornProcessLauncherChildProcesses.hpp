// The two children started from the Java command line: the one-shot no-daemon build, which
// shares the terminal and is waited for, and the daemon, which outlives the launcher.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/OutputDirectoryLayout.hpp"
#include "platform/Subprocess.hpp"
#include "provision/VornProcessLauncherJavaCommand.hpp"
#include "shared/AbsolutePath.hpp"
#include "shared/EnvMap.hpp"

namespace vorn::VornProcessLauncher {

// Creates runDir/sandbox with its parents; an existing folder is accepted.
void prepareVornRunFolder(const AbsolutePath& runDir);

// The launcher's own executable (/proc/self/exe). Throws RuntimeError "Failed to determine Vorn
// client executable path" with the cause.
std::string getExecutablePath();

// A run folder's name: the 32-bit hash of a UUID with these halves (halves xor-ed, then the
// upper and lower 32 bits of that), as eight lower-case hex digits. fresh...: of a random UUID.
std::string runFolderName(uint64_t mostSigBits, uint64_t leastSigBits);
std::string freshRunFolderName();

// The variables a child gets on top of the launcher's process environment: VORN_WORKSPACE_ROOT,
// VORN_ENABLE_STATIC_CHECKS, VORN_EXECUTABLE_PATH unless `environment` holds it, and
// JDK_JAVA_OPTIONS (environment's JDK_JAVA_OPTIONS + " " + JAVA_OPTS, trimmed) unless empty.
// `environment`, the effective one, is only consulted.
EnvMap addedVariables(const AbsolutePath& workspace, const EnvMap& environment);

// Starts `command` (no shell: each element is one argument) in runDir/sandbox, created first,
// with the given streams and the added variables over `processEnv`; returns it running. A bare
// program name is looked up on the PATH of that environment. `newProcessGroup`: the child leads
// a group of its own, out of reach of a Ctrl-C at the launcher's terminal. Throws IoError when
// the folder cannot be made or the program cannot be started.
platform::Subprocess configureRunVornProcess(const std::vector<std::string>& command,
                                             const AbsolutePath& runDir, platform::Redirect in,
                                             platform::Redirect out, platform::Redirect err,
                                             const AbsolutePath& workspace,
                                             const EnvMap& environment);
platform::Subprocess configureRunVornProcess(const std::vector<std::string>& command,
                                             const AbsolutePath& runDir, platform::Redirect in,
                                             platform::Redirect out, platform::Redirect err,
                                             const AbsolutePath& workspace,
                                             const EnvMap& environment, const EnvMap& processEnv,
                                             bool newProcessGroup);

// Runs the build once in a child JVM in a fresh run folder under outDir/vorn-no-daemon, waits
// for it, removes the run folder and returns the child's exit code unchanged (128 + the signal
// for a child killed by one). Command: the Java command line, "-D" options of the user-set
// properties, mainClass, the run folder, the mode, outDir, the lock flag, then `args` as given
// (the caller has already put the `vorn-opts` values in front of them). `environment` is the
// effective environment (consulted, not passed). The child stays in the launcher's process
// group: it is the foreground build. Errors of the Java home, the settings and the spawn pass
// unchanged, leaving the run folder in place.
int32_t launchVornNoDaemon(const std::vector<std::string>& args, OutFolderMode outFolderMode,
                           const AbsolutePath& outDir, const std::vector<AbsolutePath>& classPath,
                           const std::string& mainClass, bool useFileLocks,
                           const AbsolutePath& workspace, const EnvMap& environment,
                           const std::vector<std::string>& repositories);
int32_t launchVornNoDaemon(const std::vector<std::string>& args, OutFolderMode outFolderMode,
                           const AbsolutePath& outDir, const std::vector<AbsolutePath>& classPath,
                           const std::string& mainClass, bool useFileLocks,
                           const AbsolutePath& workspace, const EnvMap& environment,
                           const std::vector<std::string>& repositories,
                           const LaunchEnvironment& launch);
// The same through one run's settings (the workspace is theirs; their process environment
// should be launch's).
int32_t launchVornNoDaemon(const std::vector<std::string>& args, OutFolderMode outFolderMode,
                           const AbsolutePath& outDir, const std::vector<AbsolutePath>& classPath,
                           const std::string& mainClass, bool useFileLocks,
                           const EnvMap& environment, const std::vector<std::string>& repositories,
                           ProjectSettings& settings, const LaunchEnvironment& launch);

// Starts a daemon for daemonDir (main class vorn.daemon.VornDaemonMain, working folder
// daemonDir/sandbox, standard input /dev/null, output to the files "stdout" and "stderr"
// there, each emptied first) in a
// process group of its own, so that a Ctrl-C stopping one command leaves it running for the
// next. Returns it at once, running; nothing waits for it.
platform::Subprocess launchVornDaemon(const AbsolutePath& daemonDir, OutFolderMode outFolderMode,
                                      const AbsolutePath& outDir,
                                      const std::vector<AbsolutePath>& classPath, bool useFileLocks,
                                      const AbsolutePath& workspace, const EnvMap& environment,
                                      const std::vector<std::string>& repositories);
platform::Subprocess launchVornDaemon(const AbsolutePath& daemonDir, OutFolderMode outFolderMode,
                                      const AbsolutePath& outDir,
                                      const std::vector<AbsolutePath>& classPath, bool useFileLocks,
                                      const AbsolutePath& workspace, const EnvMap& environment,
                                      const std::vector<std::string>& repositories,
                                      const LaunchEnvironment& launch);

}  // namespace vorn::VornProcessLauncher
