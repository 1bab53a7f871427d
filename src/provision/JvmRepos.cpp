/*
 * Parses all the strings in one call, then returns either the full list or one message that
 * gathers the parser's errors, so a single bad string rejects the whole list.
 */
#include "provision/JvmRepos.hpp"

#include "resolver/repo/RepositoryParser.hpp"

namespace vorn::Jvm {

Result<std::vector<resolver::Repository>> reposFromStrings(
    const std::vector<std::string>& repositories, const EnvMap& env) {
  auto parsed = resolver::RepositoryParser::repositories0(repositories, env);
  if (parsed.ok()) {
    return Result<std::vector<resolver::Repository>>::Success{std::move(parsed.repositories)};
  }
  std::string error = "Invalid repository string:\n";
  for (const auto& e : parsed.errors) error += "  " + e + "\n";
  return Result<>::Failure{std::move(error)};
}

}  // namespace vorn::Jvm
