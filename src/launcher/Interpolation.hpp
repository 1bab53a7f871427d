// Environment references in user-written configuration values: "$NAME", "${NAME}", and "$$" or
// "${$}" for one dollar sign. Names are [A-Z_][A-Z0-9_]*; anything else stays literal.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "launcher/BuildInfo.hpp"
#include "shared/AbsolutePath.hpp"
#include "shared/EnvMap.hpp"

namespace vorn::constants::Util {

// Called with a name that the environment lacks; returns its replacement (or throws).
using MissingEnvVarHandler = std::function<std::string(const std::string& name)>;

// `text` with every reference replaced by its value from `env`; inserted values are never
// searched again. A missing name throws InvalidArgument "Cannot interpolate missing env var 'N'".
std::string interpolateEnvVars(std::string_view text, const EnvMap& env);
// As above, with `onMissing` deciding what a missing name becomes.
std::string interpolateEnvVars(std::string_view text, const EnvMap& env,
                               const MissingEnvVarHandler& onMissing);

}  // namespace vorn::constants::Util

namespace vorn::internal::Util {

// The interpolation environment of a workspace: the process environment as it is now, then
// PWD, PWD_URI, WORKSPACE, VORN_VERSION and VORN_BIN_PLATFORM, replacing same-named entries.
EnvMap envForInterpolation(const AbsolutePath& workspace);
// The same over a given process environment, and over a given build-information record (a
// value absent from it leaves its variable out).
EnvMap envForInterpolation(const AbsolutePath& workspace, const EnvMap& processEnv);
EnvMap envForInterpolation(const AbsolutePath& workspace, const EnvMap& processEnv,
                           const BuildInfo::Record& buildInfo);

// "file://" and the percent-encoded path (UTF-8 bytes), with a trailing "/" for an existing
// directory.
std::string fileUri(const AbsolutePath& path);

}  // namespace vorn::internal::Util
