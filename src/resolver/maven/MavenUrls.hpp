// Where a module's files sit in a repository: Maven's "org/as/dirs/name/version/" layout, or
// an Ivy pattern.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "resolver/Resolve.hpp"
#include "resolver/maven/IvyModule.hpp"

namespace vorn::resolver::maven {

// "org:name:version" back into module and version.
std::pair<Module, std::string> splitCoordinates(const std::string& coordinates);

// The POM (Maven) or ivy.xml (Ivy) of a module version.
std::string descriptorUrl(const Repository& repo, const Module& m, const std::string& version);
std::string metadataUrl(const MavenRepository& repo, const Module& m);
// fileVersion: the version in the file name (a timestamped snapshot's value), or "" for version.
std::string artifactUrl(const MavenRepository& repo, const Module& m, const std::string& version,
                        const std::string& classifier, const std::string& extension,
                        const std::string& fileVersion = "");
// "<version>/maven-metadata.xml" of a snapshot version folder.
std::string snapshotMetadataUrl(const MavenRepository& repo, const Module& m,
                                const std::string& version);
std::string ivyArtifactUrl(const IvyRepository& repo, const Module& m, const std::string& version,
                           const IvyPublication& publication);

// For a "file:" repository: the version folders of the module holding its POM; nullopt for
// other repositories or when the module's folder does not exist.
std::optional<std::vector<std::string>> listLocalVersions(const MavenRepository& repo,
                                                          const Module& m);

}  // namespace vorn::resolver::maven
