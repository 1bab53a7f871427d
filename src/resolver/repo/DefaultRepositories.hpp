// The repositories tried after the configured ones: ivy2Local then central, or what
// COURSIER_REPOSITORIES says instead.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "resolver/repo/Repository.hpp"
#include "shared/EnvMap.hpp"

namespace vorn::resolver {

// ivy2Local, central.
std::vector<Repository> builtinDefaultRepositories(const EnvMap& env);

// COURSIER_REPOSITORIES when set and not blank once trimmed (split on whitespace if it has any,
// else on
// "|"; empty entries dropped; "default" expands to the built-in list), else the built-in list.
// A bad value writes "Ignoring environment variable COURSIER_REPOSITORIES, error parsing
// repositories from it:" and the indented errors to warnings, and gives the built-in list.
std::vector<Repository> defaultRepositories(const EnvMap& env, std::ostream& warnings);

}  // namespace vorn::resolver
