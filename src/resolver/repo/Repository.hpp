// The places modules are fetched from: Maven repositories (a root URL under which modules sit
// at "org/as/path/name/version/") and Ivy repositories (a pattern of "[tokens]").
#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>

#include "resolver/cache/Authentication.hpp"

namespace vorn::resolver {

struct MavenRepository {
  std::string root;  // no trailing "/", no credentials in it
  std::optional<Authentication> authentication;

  bool operator==(const MavenRepository&) const = default;
  // "MavenRepository(root)"; credentials are never shown.
  std::string toString() const;
};

struct IvyRepository {
  std::string pattern;  // artifacts, e.g. "file:/home/u/.ivy2/local/[organisation]/..."
  std::optional<std::string> metadataPattern;  // ivy.xml files; the pattern when absent
  std::optional<Authentication> authentication;

  bool operator==(const IvyRepository&) const = default;
  // "IvyRepository(pattern)".
  std::string toString() const;
};

using Repository = std::variant<MavenRepository, IvyRepository>;

std::string toString(const Repository& repository);

// "[organisation]/[module]/(scala_[scalaVersion]/)(sbt_[sbtVersion]/)[revision]/[type]s/
// [artifact](-[classifier]).[ext]"
extern const char* const kDefaultIvyPattern;

namespace IvyPattern {

// Replaces each "[name]" by its value; a "(...)" group is kept (without the parentheses) only
// when every variable in it has a non-empty value. Throws InvalidArgument
// "Variable <name> not found in pattern <pattern>" for a missing one outside groups.
std::string substitute(const std::string& pattern,
                       const std::map<std::string, std::string>& variables);

}  // namespace IvyPattern
}  // namespace vorn::resolver
