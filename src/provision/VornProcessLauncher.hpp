// Per-key project settings (option files, then the build header) and the decisions built on
// them: the daemon's Java options and the Java major version of the chosen runtime.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/AbsolutePath.hpp"
#include "shared/EnvMap.hpp"

namespace vorn::VornProcessLauncher {
class ProjectSettings;
}

namespace vorn::VornProcessLauncher {

// The values of one key from the first source that exists: the workspace's file "." + key,
// its ".config/" + key, else the header of build.vorn.yaml or build.vorn (empty list when
// neither exists). Interpolated with the workspace's interpolation environment. Throws on an
// unreadable file, a malformed header (VornException) or a missing variable. A run that asks
// for several keys keeps one ProjectSettings instead.
std::vector<std::string> loadVornConfig(const std::string& key, const AbsolutePath& workspace);
// As above, with the process environment given rather than read.
std::vector<std::string> loadVornConfig(const std::string& key, const AbsolutePath& workspace,
                                        const EnvMap& processEnv);

// The key's one text or list of texts in a header, each interpolated with `env`; a missing or
// null key gives none. Throws VornException for a header that does not parse and
// json::JsonReadError for a value of another shape.
std::vector<std::string> parseConfigFromHeader(const std::string& header, const std::string& key,
                                               const EnvMap& env);

// The daemon's Java options: `vorn-jvm-opts`, then the words of env's JAVA_OPTS and of
// JDK_JAVA_OPTIONS. Throws InvalidArgument "Failed to parse shell args: ..." for bad words.
std::vector<std::string> computeJvmOpts(const AbsolutePath& workspace, const EnvMap& env);
std::vector<std::string> computeJvmOpts(const AbsolutePath& workspace, const EnvMap& env,
                                        const EnvMap& processEnv);
std::vector<std::string> computeJvmOpts(ProjectSettings& settings, const EnvMap& env);

// The JVM id: the first value of `vorn-jvm-version`, else BuildInfo's default runtime.
std::string jvmId(const AbsolutePath& workspace, const EnvMap& processEnv);
std::string jvmId(ProjectSettings& settings);

// The major version the JVM id names ("zulu:25" -> 25, "17.0.9" -> 17); none for "system" or
// an id whose version does not start with a 32-bit decimal number.
std::optional<int32_t> resolvedJvmMajor(const AbsolutePath& workspace);
std::optional<int32_t> resolvedJvmMajor(const AbsolutePath& workspace, const EnvMap& processEnv);
std::optional<int32_t> resolvedJvmMajor(ProjectSettings& settings);
// The same rule over an id.
std::optional<int32_t> jvmMajorOfId(const std::string& id);

}  // namespace vorn::VornProcessLauncher
