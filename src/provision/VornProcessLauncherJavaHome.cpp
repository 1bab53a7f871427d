#include "provision/VornProcessLauncherJavaHome.hpp"

#include "launcher/OutputDirectoryLayout.hpp"
#include "provision/VornProcessLauncher.hpp"
#include "resolver/jvm/JavaHome.hpp"

namespace vorn::VornProcessLauncher {

std::optional<AbsolutePath> javaHome(const EnvMap& environment, const AbsolutePath& workspace,
                                     const std::vector<std::string>& repositories) {
  return javaHome(environment, workspace, repositories, processEnvironment(),
                  CoursierClient::JavaHomeContext::fromProcess());
}

std::optional<AbsolutePath> javaHome(const EnvMap& environment, const AbsolutePath& workspace,
                                     const std::vector<std::string>& repositories,
                                     const EnvMap& processEnv,
                                     const CoursierClient::JavaHomeContext& context) {
  std::string id = jvmId(workspace, processEnv);
  std::vector<std::string> indexVersions =
      loadVornConfig("vorn-jvm-index-version", workspace, processEnv);
  if (id == resolver::JavaHome::kSystemJvmId) return std::nullopt;
  std::optional<std::string> indexVersion;
  if (!indexVersions.empty()) indexVersion = indexVersions.front();
  return CoursierClient::resolveJavaHome(
      id, indexVersion, OutputDirectoryLayout::regularOutDir(environment), repositories, context);
}

}  // namespace vorn::VornProcessLauncher
