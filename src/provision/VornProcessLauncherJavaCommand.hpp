// The Java command line shared by the no-daemon build and the daemon: the runtime's executable,
// the launcher's own VORN_ properties, the encodings, the options for newer runtimes, the
// project's Java options and the class path.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "provision/CoursierJavaHome.hpp"
#include "shared/AbsolutePath.hpp"
#include "shared/EnvMap.hpp"

namespace vorn::VornProcessLauncher {
class ProjectSettings;
}

namespace vorn::VornProcessLauncher {

// What a launch reads of the launcher's own process: its environment (what the children
// inherit; also read for VORN_SERVER_TIMEOUT_MILLIS and to interpolate the settings) and the
// Java home provisioning's context. Tests pass their own.
struct LaunchEnvironment {
  EnvMap processEnv;
  CoursierClient::JavaHomeContext javaHomeContext;
  static LaunchEnvironment fromProcess();
};

// Whether the system property "os.name" begins with "Windows".
bool isWin();

// VORN_SERVER_TIMEOUT_MILLIS of the process environment, unchecked.
std::optional<std::string> vornServerTimeout();
std::optional<std::string> vornServerTimeout(const EnvMap& processEnv);

// "java" (found on the search path) without a Java home, else <home>/bin/java (java.exe on
// Windows). The Java home is looked up on every call; its errors pass unchanged.
std::string javaExe(const EnvMap& environment, const AbsolutePath& workspace,
                    const std::vector<std::string>& repositories);
std::string javaExe(const EnvMap& environment, const AbsolutePath& workspace,
                    const std::vector<std::string>& repositories, const LaunchEnvironment& launch);
std::string javaExe(const EnvMap& environment, ProjectSettings& settings,
                    const std::vector<std::string>& repositories, const LaunchEnvironment& launch);

// The Java command line: the executable, "-D" options of the launcher's properties named
// "VORN_*", "-Dvorn.server_timeout=" when VORN_SERVER_TIMEOUT_MILLIS is set, the UTF-8
// encodings, Jvm::jdk23PlusFlags for a runtime of major 23 or later, `vorn-jvm-opts`, then
// "-cp" and the class path. `environment` and `repositories` serve the Java home lookup only.
std::vector<std::string> vornLaunchJvmCommand(const std::vector<AbsolutePath>& classPath,
                                              const EnvMap& environment,
                                              const AbsolutePath& workspace,
                                              const std::vector<std::string>& repositories);
std::vector<std::string> vornLaunchJvmCommand(const std::vector<AbsolutePath>& classPath,
                                              const EnvMap& environment,
                                              const AbsolutePath& workspace,
                                              const std::vector<std::string>& repositories,
                                              const LaunchEnvironment& launch);
// The same, the settings read through one run's `settings` (its process environment should be
// launch's).
std::vector<std::string> vornLaunchJvmCommand(const std::vector<AbsolutePath>& classPath,
                                              const EnvMap& environment, ProjectSettings& settings,
                                              const std::vector<std::string>& repositories,
                                              const LaunchEnvironment& launch);

}  // namespace vorn::VornProcessLauncher
