/*
 * Builds repository addresses by joining strings, without checking that anything exists there;
 * only listLocalVersions touches the disk. The Maven functions extend the folder from modulePath,
 * while the Ivy ones fill a pattern through ivyUrl. descriptorUrl accepts either kind of
 * repository and picks the scheme from the variant it holds.
 */
#include "resolver/maven/MavenUrls.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "resolver/cache/CachePath.hpp"

namespace vorn::resolver::maven {
namespace {

// Dots become folders in the organization only: "org.example" and "my.lib" give
// root/org/example/my.lib. The slash after root is added here, so a root ending in one would get
// two.
std::string modulePath(const MavenRepository& repo, const Module& m) {
  std::string org = m.organization;
  std::replace(org.begin(), org.end(), '.', '/');
  return repo.root + "/" + org + "/" + m.name;
}

std::string ivyUrl(const IvyRepository& repo, const std::string& pattern, const Module& m,
                   const std::string& version, const std::string& type, const std::string& artifact,
                   const std::string& ext, const std::string& classifier) {
  (void)repo;
  // Both spellings of organization are offered, so a pattern may use either.
  std::map<std::string, std::string> vars = {{"organisation", m.organization},
                                             {"organization", m.organization},
                                             {"module", m.name},
                                             {"revision", version},
                                             {"type", type},
                                             {"artifact", artifact},
                                             {"ext", ext}};
  // With no classifier the key is left out rather than set to "", so the substitution sees the
  // variable as undefined.
  if (!classifier.empty()) vars["classifier"] = classifier;
  return IvyPattern::substitute(pattern, vars);
}

}  // namespace

// Expects both colons. For "org:name:1.0" they sit at 3 and 8, giving "org", "name" and "1.0"; a
// further colon would stay in the version.
std::pair<Module, std::string> splitCoordinates(const std::string& c) {
  size_t a = c.find(':');
  size_t b = c.find(':', a + 1);
  return {{c.substr(0, a), c.substr(a + 1, b - a - 1)}, c.substr(b + 1)};
}

std::string descriptorUrl(const Repository& repo, const Module& m, const std::string& version) {
  if (const auto* maven = std::get_if<MavenRepository>(&repo)) {
    return modulePath(*maven, m) + "/" + version + "/" + m.name + "-" + version + ".pom";
  }
  const auto& ivy = std::get<IvyRepository>(repo);
  // The descriptor goes through the same variables as an artifact, named "ivy" with extension
  // "xml". The artifact pattern serves when the repository has no metadata pattern of its own.
  return ivyUrl(ivy, ivy.metadataPattern.value_or(ivy.pattern), m, version, "ivy", "ivy", "xml",
                "");
}

std::string metadataUrl(const MavenRepository& repo, const Module& m) {
  return modulePath(repo, m) + "/maven-metadata.xml";
}

std::string snapshotMetadataUrl(const MavenRepository& repo, const Module& m,
                                const std::string& version) {
  return modulePath(repo, m) + "/" + version + "/maven-metadata.xml";
}

// The folder keeps version even when the file name uses fileVersion: lib 1.0-SNAPSHOT with
// "1.0-20240101.120000-3", "sources" and "jar" ends in
// 1.0-SNAPSHOT/lib-1.0-20240101.120000-3-sources.jar.
std::string artifactUrl(const MavenRepository& repo, const Module& m, const std::string& version,
                        const std::string& classifier, const std::string& extension,
                        const std::string& fileVersion) {
  return modulePath(repo, m) + "/" + version + "/" + m.name + "-" +
         (fileVersion.empty() ? version : fileVersion) +
         (classifier.empty() ? "" : "-" + classifier) + "." + extension;
}

std::string ivyArtifactUrl(const IvyRepository& repo, const Module& m, const std::string& version,
                           const IvyPublication& p) {
  return ivyUrl(repo, repo.pattern, m, version, p.type, p.name, p.ext, p.classifier);
}

std::optional<std::vector<std::string>> listLocalVersions(const MavenRepository& repo,
                                                          const Module& m) {
  std::optional<std::filesystem::path> dir = CachePath::fileUrlPath(modulePath(repo, m));
  if (!dir) return std::nullopt;
  std::error_code ec;
  // A missing folder gives nullopt, whereas an existing one without a matching POM gives an empty
  // list, so callers can tell the two apart.
  if (!std::filesystem::is_directory(*dir, ec)) return std::nullopt;
  std::vector<std::string> out;
  // A listing that fails part way gives what was read so far, as a failed one gives nothing.
  for (std::filesystem::directory_iterator it(*dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::string v = it->path().filename().string();
    // A separate error code keeps a failed check of one entry from ending the loop, which stops on
    // ec.
    std::error_code pomEc;
    if (std::filesystem::exists(it->path() / (m.name + "-" + v + ".pom"), pomEc)) out.push_back(v);
  }
  // Directory order is unspecified, so sorting makes the result stable. The order is that of plain
  // strings, not of versions: "1.10" comes before "1.9".
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace vorn::resolver::maven
