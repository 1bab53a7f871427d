// The Java command lines of the build tool and the two children started from them: the
// one-shot no-daemon build, waited for, and the daemon, which outlives the launcher.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/OutputDirectoryLayout.hpp"
#include "platform/Subprocess.hpp"
#include "shared/AbsolutePath.hpp"
#include "shared/EnvMap.hpp"

namespace vorn::VornProcessLauncher {

// Creates runDir/sandbox with its parents; an existing folder is accepted.
void prepareVornRunFolder(const AbsolutePath& runDir);

// Runs the build once in a child JVM in a fresh run folder under outDir/vorn-no-daemon, waits
// for it, removes the run folder and returns the child's exit code unchanged. `environment`
// is the effective environment (consulted, not passed). Errors of the Java home, the settings
// and the spawn pass unchanged, leaving the run folder in place.
int32_t launchVornNoDaemon(const std::vector<std::string>& args, OutFolderMode outFolderMode,
                           const AbsolutePath& outDir, const std::vector<AbsolutePath>& classPath,
                           const std::string& mainClass, bool useFileLocks,
                           const AbsolutePath& workspace, const EnvMap& environment,
                           const std::vector<std::string>& repositories);

// Starts a daemon for daemonDir (working folder daemonDir/sandbox, output to the files
// "stdout" and "stderr" there) and returns it at once, running.
platform::Subprocess launchVornDaemon(const AbsolutePath& daemonDir, OutFolderMode outFolderMode,
                                      const AbsolutePath& outDir,
                                      const std::vector<AbsolutePath>& classPath, bool useFileLocks,
                                      const AbsolutePath& workspace, const EnvMap& environment,
                                      const std::vector<std::string>& repositories);

}  // namespace vorn::VornProcessLauncher
