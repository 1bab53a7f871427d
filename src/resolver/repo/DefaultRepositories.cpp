#include "resolver/repo/DefaultRepositories.hpp"

#include <algorithm>
#include <cctype>

#include "resolver/repo/RepositoryParser.hpp"
#include "shared/Text.hpp"

namespace vorn::resolver {

std::vector<Repository> builtinDefaultRepositories(const EnvMap& env) {
  std::vector<Repository> out;
  for (const char* name : {"ivy2Local", "central"}) {
    out.push_back(RepositoryParser::repository(name, env).get());
  }
  return out;
}

std::vector<Repository> defaultRepositories(const EnvMap& env, std::ostream& warnings) {
  const std::string* raw = env.find("COURSIER_REPOSITORIES");
  // Trimmed as Java trims (every character up to " "), so a value of blanks is no value.
  const std::string value(Text::trimControl(raw ? *raw : ""));
  if (value.empty()) return builtinDefaultRepositories(env);
  bool hasBlank = false;
  for (char c : value) hasBlank = hasBlank || std::isspace(static_cast<unsigned char>(c));
  std::vector<std::string> entries;
  std::string current;
  for (char c : value) {
    bool separator = hasBlank ? std::isspace(static_cast<unsigned char>(c)) != 0 : c == '|';
    if (separator) {
      if (!current.empty()) entries.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) entries.push_back(current);

  std::vector<Repository> out;
  std::vector<std::string> errors;
  for (const auto& entry : entries) {
    if (entry == "default") {
      for (auto& r : builtinDefaultRepositories(env)) out.push_back(std::move(r));
      continue;
    }
    auto one = RepositoryParser::repository(entry, env);
    if (const auto* failure = one.failure()) {
      errors.push_back(failure->error);
    } else {
      out.push_back(std::move(one).get());
    }
  }
  if (!errors.empty()) {
    warnings << "Ignoring environment variable COURSIER_REPOSITORIES, error parsing "
                "repositories from it:\n";
    for (const auto& e : errors) warnings << "  " << e << "\n";
    return builtinDefaultRepositories(env);
  }
  return out;
}

}  // namespace vorn::resolver
