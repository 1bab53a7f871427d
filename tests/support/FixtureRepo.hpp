// Writes Maven repository layouts for tests: POMs, jars and their ".sha1" files at the paths a
// Maven repository uses ("org/as/dirs/name/version/name-version.ext").
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::testing {

struct FixtureDependency {
  std::string org;
  std::string name;
  std::string version;  // may be empty (managed) or an interval "[1.0,2.0)"
  std::string scope;    // "" = not written
  bool optional = false;
  std::string type;                                             // "" = not written
  std::string classifier;                                       // "" = not written
  std::vector<std::pair<std::string, std::string>> exclusions;  // (org, name)
};

struct FixtureModule {
  std::string org;
  std::string name;
  std::string version;
  std::string packaging;                    // "" = not written (jar)
  std::optional<FixtureDependency> parent;  // org, name, version used
  std::vector<FixtureDependency> dependencies;
  std::vector<FixtureDependency> managed;  // <dependencyManagement>
  std::vector<std::pair<std::string, std::string>> properties;
  std::string extraXml;  // written verbatim inside <project> (profiles, relocation, ...)
  bool jar = true;       // write a jar (never for packaging "pom")
  bool sha1 = true;      // write ".sha1" beside each file
};

// Lower-case hex SHA-1 of data.
std::string sha1Hex(std::string_view data);

class FixtureRepo {
 public:
  explicit FixtureRepo(std::filesystem::path root);  // creates root
  const std::filesystem::path& root() const;

  // "org/as/dirs/name/version/name-version[-classifier].ext"
  static std::string artifactPath(const std::string& org, const std::string& name,
                                  const std::string& version, const std::string& ext,
                                  const std::string& classifier = "");
  static std::string pomXml(const FixtureModule& module);

  // Writes the module's POM and (unless packaging "pom" or jar=false) a small jar whose bytes
  // name the module; returns the POM's relative path.
  std::string addModule(const FixtureModule& module);
  // Writes any file (and its ".sha1" when sha1) at a relative path; returns that path.
  std::string addFile(const std::string& relativePath, const std::string& content,
                      bool sha1 = true);
  // Writes "org/as/dirs/name/maven-metadata.xml" listing the versions.
  std::string addMetadata(const std::string& org, const std::string& name,
                          const std::vector<std::string>& versions,
                          const std::optional<std::string>& release = std::nullopt);

 private:
  std::filesystem::path root_;
};

}  // namespace vorn::testing
