// Repository strings as users write them ("central", "ivy2Local", "sonatype:releases",
// "https://user:pass@host/path", "ivy:PATTERN") turned into repositories.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "resolver/repo/Repository.hpp"
#include "shared/EnvMap.hpp"

namespace vorn::resolver::RepositoryParser {

// One string: the repository, or the error text (e.g. "Error parsing URL foo (no protocol:
// foo)"). HOME in env locates ivy2Local and m2Local.
std::variant<Repository, std::string> repository(const std::string& text, const EnvMap& env);

// Every string: all repositories in order when each parses, else every error in order.
struct Parsed {
  std::vector<Repository> repositories;
  std::vector<std::string> errors;
  bool ok() const { return errors.empty(); }
};
Parsed repositories0(const std::vector<std::string>& texts, const EnvMap& env);

}  // namespace vorn::resolver::RepositoryParser
