// A POM as written: the elements the resolver reads, with `${...}` left in place, since
// inherited elements are interpolated with the inheriting POM's properties.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shared/Error.hpp"

namespace vorn::resolver::maven {

using Properties = std::vector<std::pair<std::string, std::string>>;

struct PomExclusion {
  std::string groupId;  // "" or "*": any
  std::string artifactId;
};

struct PomDependency {
  std::string groupId, artifactId, version, type, classifier, scope, optional;
  std::vector<PomExclusion> exclusions;
};

struct Activation {
  bool activeByDefault = false;
  std::optional<std::pair<std::string, std::optional<std::string>>> property;  // name, value
  std::optional<std::string> osName, osFamily, osArch, osVersion;
  std::optional<std::string> jdk;
  bool hasConditions() const {
    return property || osName || osFamily || osArch || osVersion || jdk;
  }
};

struct Profile {
  std::string id;
  Activation activation;
  Properties properties;
  std::vector<PomDependency> dependencies;
  std::vector<PomDependency> dependencyManagement;
};

struct PomCoordinates {
  std::string groupId, artifactId, version;
};

struct Pom {
  std::string groupId, artifactId, version, packaging;
  std::optional<PomCoordinates> parent;
  Properties properties;
  std::vector<PomDependency> dependencies;
  std::vector<PomDependency> dependencyManagement;
  std::vector<Profile> profiles;
  std::optional<PomCoordinates> relocation;  // fields left empty keep the module's own
};

// Raised for a file that is no POM; the message says why.
class PomError : public RuntimeError {
 public:
  using RuntimeError::RuntimeError;
  std::string typeName() const override { return "vorn::resolver::maven::PomError"; }
};

// Parses POM text. Throws PomError ("Error parsing POM: ..." / "No project element").
Pom parsePom(const std::string& xml);

// maven-metadata.xml of a module: its listed versions, release and latest.
struct MavenMetadata {
  std::vector<std::string> versions;
  std::optional<std::string> release, latest;
};
MavenMetadata parseMavenMetadata(const std::string& xml);  // throws PomError

// The file versions of a "-SNAPSHOT" version folder's maven-metadata.xml: for each
// "extension:classifier" its timestamped value ("1.0-20240101.120000-3"); the "*" entry is
// the <snapshot> timestamp and build number applied to any file. Empty for a local copy.
using SnapshotVersions = std::vector<std::pair<std::string, std::string>>;
SnapshotVersions parseSnapshotVersions(const std::string& xml, const std::string& version);
// The value for a file of that extension and classifier, else version unchanged.
std::string snapshotFileVersion(const SnapshotVersions& s, const std::string& version,
                                const std::string& extension, const std::string& classifier);

}  // namespace vorn::resolver::maven
