#include "provision/VornProcessLauncherJavaHome.hpp"

#include "launcher/OutputDirectoryLayout.hpp"
#include "platform/ProcessEnvironment.hpp"
#include "provision/VornProcessLauncher.hpp"
#include "provision/VornProcessLauncherProjectSettings.hpp"
#include "resolver/jvm/JavaHome.hpp"

namespace vorn::VornProcessLauncher {

namespace {

// The lookups come first, so that their errors win over the context's.
template <class ContextFn>
std::optional<AbsolutePath> javaHomeWith(const EnvMap& environment, ProjectSettings& settings,
                                         const std::vector<std::string>& repositories,
                                         const ContextFn& context) {
  std::string id = jvmId(settings);
  const std::vector<std::string>& indexVersions = settings.values("vorn-jvm-index-version");
  if (id == resolver::JavaHome::kSystemJvmId) return std::nullopt;
  std::optional<std::string> indexVersion;
  if (!indexVersions.empty()) indexVersion = indexVersions.front();
  return CoursierClient::resolveJavaHome(
      id, indexVersion, OutputDirectoryLayout::regularOutDir(environment), repositories, context());
}

}  // namespace

std::optional<AbsolutePath> javaHome(const EnvMap& environment, const AbsolutePath& workspace,
                                     const std::vector<std::string>& repositories) {
  ProjectSettings settings(workspace, platform::processEnvironment());
  return javaHome(environment, settings, repositories);
}

std::optional<AbsolutePath> javaHome(const EnvMap& environment, ProjectSettings& settings,
                                     const std::vector<std::string>& repositories) {
  // The context copies the environment: made only for a runtime to provision.
  return javaHomeWith(environment, settings, repositories,
                      [] { return CoursierClient::JavaHomeContext::fromProcess(); });
}

std::optional<AbsolutePath> javaHome(const EnvMap& environment, const AbsolutePath& workspace,
                                     const std::vector<std::string>& repositories,
                                     const EnvMap& processEnv,
                                     const CoursierClient::JavaHomeContext& context) {
  ProjectSettings settings(workspace, processEnv);
  return javaHome(environment, settings, repositories, context);
}

std::optional<AbsolutePath> javaHome(const EnvMap& environment, ProjectSettings& settings,
                                     const std::vector<std::string>& repositories,
                                     const CoursierClient::JavaHomeContext& context) {
  return javaHomeWith(environment, settings, repositories,
                      [&]() -> const CoursierClient::JavaHomeContext& { return context; });
}

}  // namespace vorn::VornProcessLauncher
