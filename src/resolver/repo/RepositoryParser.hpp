// Repository strings as users write them ("central", "ivy2Local", "sonatype:releases",
// "https://user:pass@host/path", "ivy:PATTERN") turned into repositories.
#pragma once

#include <string>
#include <vector>

#include "resolver/repo/Repository.hpp"
#include "shared/EnvMap.hpp"
#include "shared/Result.hpp"

namespace vorn::resolver::RepositoryParser {

// One string, as coursier's parser reads it: the named repositories (central, central:NAME,
// sonatype:NAME, sonatype-s01:NAME, bintray:ID, bintray-ivy:ID, typesafe:ID, typesafe:ivy-ID,
// sbt-maven:ID, sbt-plugin:ID, scala-integration, scala-nightlies, jitpack, clojars, jcenter,
// google, gcs, gcs-eu, gcs-asia, apache:NAME, ivy2Local, ivy2Cache, m2Local), "ivy:PATTERN",
// a URL, or a local folder path (a text without scheme holding a "/", given as its "file:"
// URL). Else a failure whose error is the text (e.g. "Error parsing URL foo (no protocol:
// foo)"; "..., and <path> not a directory" for a path naming a file). HOME in env locates
// ivy2Local, ivy2Cache and m2Local.
Result<Repository> repository(const std::string& text, const EnvMap& env);

// Every string: all repositories in order when each parses, else every error in order.
struct Parsed {
  std::vector<Repository> repositories;
  std::vector<std::string> errors;
  bool ok() const { return errors.empty(); }
};
Parsed repositories0(const std::vector<std::string>& texts, const EnvMap& env);

}  // namespace vorn::resolver::RepositoryParser
