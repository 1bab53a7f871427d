#include "provision/VornProcessLauncherJavaCommand.hpp"

#include "platform/ProcessEnvironment.hpp"
#include "platform/SystemProperties.hpp"
#include "provision/Jvm.hpp"
#include "provision/VornProcessLauncher.hpp"
#include "provision/VornProcessLauncherJavaHome.hpp"
#include "provision/VornProcessLauncherProjectSettings.hpp"
#include "shared/Text.hpp"

namespace vorn::VornProcessLauncher {

LaunchEnvironment LaunchEnvironment::fromProcess() {
  return {platform::processEnvironment(), CoursierClient::JavaHomeContext::fromProcess()};
}

bool isWin() { return SystemProperties::get("os.name").value_or("").starts_with("Windows"); }

std::optional<std::string> vornServerTimeout() {
  return vornServerTimeout(platform::processEnvironment());
}

std::optional<std::string> vornServerTimeout(const EnvMap& processEnv) {
  const std::string* value = processEnv.find("VORN_SERVER_TIMEOUT_MILLIS");
  if (!value) return std::nullopt;
  return *value;
}

std::string javaExe(const EnvMap& environment, const AbsolutePath& workspace,
                    const std::vector<std::string>& repositories) {
  return javaExe(environment, workspace, repositories, LaunchEnvironment::fromProcess());
}

std::string javaExe(const EnvMap& environment, const AbsolutePath& workspace,
                    const std::vector<std::string>& repositories, const LaunchEnvironment& launch) {
  ProjectSettings settings(workspace, launch.processEnv);
  return javaExe(environment, settings, repositories, launch);
}

std::string javaExe(const EnvMap& environment, ProjectSettings& settings,
                    const std::vector<std::string>& repositories, const LaunchEnvironment& launch) {
  const std::optional<AbsolutePath> home =
      javaHome(environment, settings, repositories, launch.javaHomeContext);
  if (!home) return "java";
  return (*home / "bin" / (isWin() ? "java.exe" : "java")).string();
}

std::vector<std::string> vornLaunchJvmCommand(const std::vector<AbsolutePath>& classPath,
                                              const EnvMap& environment,
                                              const AbsolutePath& workspace,
                                              const std::vector<std::string>& repositories) {
  return vornLaunchJvmCommand(classPath, environment, workspace, repositories,
                              LaunchEnvironment::fromProcess());
}

std::vector<std::string> vornLaunchJvmCommand(const std::vector<AbsolutePath>& classPath,
                                              const EnvMap& environment,
                                              const AbsolutePath& workspace,
                                              const std::vector<std::string>& repositories,
                                              const LaunchEnvironment& launch) {
  ProjectSettings settings(workspace, launch.processEnv);
  return vornLaunchJvmCommand(classPath, environment, settings, repositories, launch);
}

std::vector<std::string> vornLaunchJvmCommand(const std::vector<AbsolutePath>& classPath,
                                              const EnvMap& environment, ProjectSettings& settings,
                                              const std::vector<std::string>& repositories,
                                              const LaunchEnvironment& launch) {
  // Evaluated in this order, so that the first failing lookup is the one reported.
  std::vector<std::string> properties;
  for (const auto& [name, value] : SystemProperties::snapshot()) {
    if (name.starts_with("VORN_")) properties.push_back("-D" + name + "=" + value);
  }
  const std::optional<std::string> timeout = vornServerTimeout(launch.processEnv);
  const std::optional<int32_t> major = resolvedJvmMajor(settings);
  const std::string java = javaExe(environment, settings, repositories, launch);
  const std::vector<std::string>& jvmOpts = settings.values("vorn-jvm-opts");

  std::vector<std::string> command = {java};
  command.insert(command.end(), properties.begin(), properties.end());
  if (timeout) command.push_back("-Dvorn.server_timeout=" + *timeout);
  for (const char* encoding :
       {"-Dfile.encoding=UTF-8", "-Dsun.stdout.encoding=UTF-8", "-Dsun.stderr.encoding=UTF-8"}) {
    command.emplace_back(encoding);
  }
  if (major && *major >= 23) {
    const std::vector<std::string>& flags = Jvm::jdk23PlusFlags();
    command.insert(command.end(), flags.begin(), flags.end());
  }
  command.insert(command.end(), jvmOpts.begin(), jvmOpts.end());
  command.emplace_back("-cp");
  std::vector<std::string> entries;
  for (const AbsolutePath& entry : classPath) entries.push_back(entry.string());
  command.push_back(Text::join(entries, isWin() ? ";" : ":"));
  return command;
}

}  // namespace vorn::VornProcessLauncher
