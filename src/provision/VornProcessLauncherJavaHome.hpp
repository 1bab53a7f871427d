// The Java home of the project's chosen runtime: none for "system" (the java on the search
// path runs), else the provisioned one, cached in the regular output directory.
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

// The JVM id is the first `vorn-jvm-version` value (BuildInfo's default without one), the
// index version the first `vorn-jvm-index-version` value.
// "system" gives nullopt; any other id CoursierClient::resolveJavaHome in the regular output
// directory of environment. Throws what the lookups and the resolution throw.
std::optional<AbsolutePath> javaHome(const EnvMap& environment, const AbsolutePath& workspace,
                                     const std::vector<std::string>& repositories);
// As above, with the process environment (for the settings) and the resolver's context given.
std::optional<AbsolutePath> javaHome(const EnvMap& environment, const AbsolutePath& workspace,
                                     const std::vector<std::string>& repositories,
                                     const EnvMap& processEnv,
                                     const CoursierClient::JavaHomeContext& context);
// The same lookups through one run's settings.
std::optional<AbsolutePath> javaHome(const EnvMap& environment, ProjectSettings& settings,
                                     const std::vector<std::string>& repositories);
std::optional<AbsolutePath> javaHome(const EnvMap& environment, ProjectSettings& settings,
                                     const std::vector<std::string>& repositories,
                                     const CoursierClient::JavaHomeContext& context);

}  // namespace vorn::VornProcessLauncher
