/*
 * Lays out a Maven-style repository on disk from module descriptions. A module passes through
 * pomXml, which renders its dependencies, and artifactPath, which gives the location; addFile then
 * writes the content and, on request, a checksum beside it. The only state is the root folder,
 * created by the constructor, so modules and metadata can be added in any order. Writing to the
 * same path again replaces the file.
 */
#include "FixtureRepo.hpp"

#include <openssl/sha.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace vorn::testing {
namespace {

// The check after writing also catches a file that could not be opened, since a failed open leaves
// the stream in a failed state. Throwing here stops a test at its setup, before it can run on an
// incomplete repository.
void writeBytes(const std::filesystem::path& p, const std::string& content) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

// Empty fields are left out instead of written as empty elements. A missing version has a meaning
// in Maven: it is looked up in the managed dependencies. The indent lets the same text serve both
// places in a POM.
std::string dependencyXml(const FixtureDependency& d, const std::string& indent) {
  std::string x = indent + "<dependency>\n";
  x += indent + "  <groupId>" + d.org + "</groupId>\n";
  x += indent + "  <artifactId>" + d.name + "</artifactId>\n";
  if (!d.version.empty()) x += indent + "  <version>" + d.version + "</version>\n";
  if (!d.type.empty()) x += indent + "  <type>" + d.type + "</type>\n";
  if (!d.classifier.empty()) x += indent + "  <classifier>" + d.classifier + "</classifier>\n";
  if (!d.scope.empty()) x += indent + "  <scope>" + d.scope + "</scope>\n";
  if (d.optional) x += indent + "  <optional>true</optional>\n";
  if (!d.exclusions.empty()) {
    x += indent + "  <exclusions>\n";
    for (const auto& [org, name] : d.exclusions) {
      x += indent + "    <exclusion><groupId>" + org + "</groupId><artifactId>" + name +
           "</artifactId></exclusion>\n";
    }
    x += indent + "  </exclusions>\n";
  }
  return x + indent + "</dependency>\n";
}

}  // namespace

std::string sha1Hex(std::string_view data) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  std::string hex;
  // Room for two hex digits and the terminating zero. The padding in the format matters: byte 10
  // must give "0a", or the result would be shorter than 40 characters.
  char buf[3];
  for (unsigned char c : digest) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    hex += buf;
  }
  return hex;
}

// The parameter has been moved from by the time the body runs, so the body must use root_.
FixtureRepo::FixtureRepo(std::filesystem::path root) : root_(std::move(root)) {
  std::filesystem::create_directories(root_);
}

const std::filesystem::path& FixtureRepo::root() const { return root_; }

// Only the dots of org become folders; those in name and version stay. For org.demo, lib, 1.0, jar
// and classifier sources the result is org/demo/lib/1.0/lib-1.0-sources.jar.
std::string FixtureRepo::artifactPath(const std::string& org, const std::string& name,
                                      const std::string& version, const std::string& ext,
                                      const std::string& classifier) {
  std::string dirs = org;
  for (char& c : dirs)
    if (c == '.') c = '/';
  std::string file =
      name + "-" + version + (classifier.empty() ? "" : "-" + classifier) + "." + ext;
  return dirs + "/" + name + "/" + version + "/" + file;
}

// An empty org or version is left out, so a reader of the POM has to inherit it from the parent.
std::string FixtureRepo::pomXml(const FixtureModule& m) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<project>\n";
  x += "  <modelVersion>4.0.0</modelVersion>\n";
  if (m.parent) {
    x += "  <parent>\n    <groupId>" + m.parent->org + "</groupId>\n    <artifactId>" +
         m.parent->name + "</artifactId>\n    <version>" + m.parent->version +
         "</version>\n  </parent>\n";
  }
  if (!m.org.empty()) x += "  <groupId>" + m.org + "</groupId>\n";
  x += "  <artifactId>" + m.name + "</artifactId>\n";
  if (!m.version.empty()) x += "  <version>" + m.version + "</version>\n";
  if (!m.packaging.empty()) x += "  <packaging>" + m.packaging + "</packaging>\n";
  if (!m.properties.empty()) {
    x += "  <properties>\n";
    for (const auto& [k, v] : m.properties) x += "    <" + k + ">" + v + "</" + k + ">\n";
    x += "  </properties>\n";
  }
  if (!m.managed.empty()) {
    x += "  <dependencyManagement>\n    <dependencies>\n";
    for (const auto& d : m.managed) x += dependencyXml(d, "      ");
    x += "    </dependencies>\n  </dependencyManagement>\n";
  }
  if (!m.dependencies.empty()) {
    x += "  <dependencies>\n";
    for (const auto& d : m.dependencies) x += dependencyXml(d, "    ");
    x += "  </dependencies>\n";
  }
  // Goes in unchanged as a direct child of project, so it must be well-formed XML by itself.
  x += m.extraXml;
  return x + "</project>\n";
}

std::string FixtureRepo::addFile(const std::string& relativePath, const std::string& content,
                                 bool sha1) {
  writeBytes(root_ / relativePath, content);
  // The checksum covers the content exactly as written; the newline belongs to the checksum file
  // alone.
  if (sha1) writeBytes(root_ / (relativePath + ".sha1"), sha1Hex(content) + "\n");
  return relativePath;
}

std::string FixtureRepo::addModule(const FixtureModule& m) {
  // The path needs the full coordinates even where the POM leaves them to the parent. With parent
  // org.demo:base:1.0, a module child without org and version lands in org/demo/child/1.0. Without
  // a parent, both must be set, or the path gets empty parts.
  std::string org = m.org.empty() && m.parent ? m.parent->org : m.org;
  std::string version = m.version.empty() && m.parent ? m.parent->version : m.version;
  std::string pom = addFile(artifactPath(org, m.name, version, "pom"), pomXml(m), m.sha1);
  // The jar is plain text naming the coordinates, not a real archive, so different modules get
  // different bytes and checksums. A module packaged as "pom" gets none, whatever its jar flag
  // says.
  if (m.jar && m.packaging != "pom") {
    addFile(artifactPath(org, m.name, version, "jar"),
            "jar of " + org + ":" + m.name + ":" + version, m.sha1);
  }
  return pom;
}

std::string FixtureRepo::addMetadata(const std::string& org, const std::string& name,
                                     const std::vector<std::string>& versions,
                                     const std::optional<std::string>& release) {
  std::string dirs = org;
  for (char& c : dirs)
    if (c == '.') c = '/';
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<metadata>\n  <groupId>" + org +
                  "</groupId>\n  <artifactId>" + name + "</artifactId>\n  <versioning>\n";
  // The last element counts as the latest and nothing is sorted, so callers pass versions from
  // oldest to newest. An empty list leaves the element out.
  if (!versions.empty()) x += "    <latest>" + versions.back() + "</latest>\n";
  if (release) x += "    <release>" + *release + "</release>\n";
  x += "    <versions>\n";
  for (const auto& v : versions) x += "      <version>" + v + "</version>\n";
  x += "    </versions>\n  </versioning>\n</metadata>\n";
  // The file sits beside the version folders, since it describes them together.
  return addFile(dirs + "/" + name + "/maven-metadata.xml", x);
}

}  // namespace vorn::testing
