// Repository strings of the `vorn-repositories` setting turned into resolver repositories.
#pragma once

#include <string>
#include <vector>

#include "platform/ProcessEnvironment.hpp"
#include "resolver/repo/Repository.hpp"
#include "shared/EnvMap.hpp"
#include "shared/Result.hpp"

namespace vorn::Jvm {

// The repositories in the order of the strings, or a failure whose error is
// "Invalid repository string:\n" followed by "  <parser error>\n" per bad string. Never
// throws for bad strings. HOME in env locates ivy2Local and m2Local.
Result<std::vector<resolver::Repository>> reposFromStrings(
    const std::vector<std::string>& repositories,
    const EnvMap& env = platform::processEnvironment());

}  // namespace vorn::Jvm
