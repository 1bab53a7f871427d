/*
 * Turns POM and maven-metadata.xml text into plain structs, copying strings out of a document that
 * lives only for the call. The small helpers lean on pugixml's null nodes, which read as empty, so
 * optional sections need no checks of their own. Malformed XML raises PomError, but only parsePom
 * also insists on its root element. For snapshots, parseSnapshotVersions builds a table that
 * snapshotFileVersion then searches for the version used in a file name.
 */
#include "resolver/maven/Pom.hpp"

#include <pugixml.hpp>

#include "shared/Text.hpp"

namespace vorn::resolver::maven {
namespace {

// A missing child and an empty one both give "". Use optText where the difference matters.
std::string text(const pugi::xml_node& n, const char* child) {
  return std::string(Text::trimBlanks(n.child(child).child_value()));
}

std::optional<std::string> optText(const pugi::xml_node& n, const char* child) {
  pugi::xml_node c = n.child(child);
  if (!c) return std::nullopt;
  return std::string(Text::trimBlanks(c.child_value()));
}

// Reads the dependencies element directly under parent, so the same code serves a project, a
// profile and a dependencyManagement section without mixing their entries. A null parent gives an
// empty list.
std::vector<PomDependency> dependencies(const pugi::xml_node& parent) {
  std::vector<PomDependency> out;
  for (pugi::xml_node d : parent.child("dependencies").children("dependency")) {
    PomDependency dep;
    dep.groupId = text(d, "groupId");
    dep.artifactId = text(d, "artifactId");
    dep.version = text(d, "version");
    dep.type = text(d, "type");
    dep.classifier = text(d, "classifier");
    dep.scope = text(d, "scope");
    dep.optional = text(d, "optional");
    for (pugi::xml_node e : d.child("exclusions").children("exclusion")) {
      dep.exclusions.push_back({text(e, "groupId"), text(e, "artifactId")});
    }
    out.push_back(std::move(dep));
  }
  return out;
}

// Order and repeated names are kept as written; choosing between duplicates is left to the reader
// of the list.
Properties properties(const pugi::xml_node& parent) {
  Properties out;
  for (pugi::xml_node p : parent.child("properties").children()) {
    if (p.type() != pugi::node_element) continue;
    out.emplace_back(p.name(), std::string(Text::trimBlanks(p.child_value())));
  }
  return out;
}

// A profile without an activation element arrives here as a null node and gives activeByDefault
// false with no conditions.
Activation activation(const pugi::xml_node& a) {
  Activation out;
  out.activeByDefault = text(a, "activeByDefault") == "true";
  if (pugi::xml_node p = a.child("property")) {
    // A property without a value element keeps nullopt, distinct from an empty value.
    out.property.emplace(text(p, "name"), optText(p, "value"));
  }
  if (pugi::xml_node os = a.child("os")) {
    out.osName = optText(os, "name");
    out.osFamily = optText(os, "family");
    out.osArch = optText(os, "arch");
    out.osVersion = optText(os, "version");
  }
  out.jdk = optText(a, "jdk");
  return out;
}

// The caller must hold the returned document while it uses nodes from it, since they are only
// handles into its memory. The what argument names the kind of file in the error text.
pugi::xml_document load(const std::string& xml, const char* what) {
  pugi::xml_document doc;
  pugi::xml_parse_result r = doc.load_buffer(xml.data(), xml.size());
  if (!r) throw PomError(std::string("Error parsing ") + what + ": " + r.description());
  return doc;
}

}  // namespace

Pom parsePom(const std::string& xml) {
  pugi::xml_document doc = load(xml, "POM");
  pugi::xml_node project = doc.child("project");
  if (!project) throw PomError(std::string("No project element"));
  Pom pom;
  // Values are taken from this project element alone: a groupId or version left to the parent
  // stays "" here.
  pom.groupId = text(project, "groupId");
  pom.artifactId = text(project, "artifactId");
  pom.version = text(project, "version");
  pom.packaging = text(project, "packaging");
  if (pugi::xml_node p = project.child("parent")) {
    pom.parent = PomCoordinates{text(p, "groupId"), text(p, "artifactId"), text(p, "version")};
  }
  pom.properties = properties(project);
  pom.dependencies = dependencies(project);
  pom.dependencyManagement = dependencies(project.child("dependencyManagement"));
  for (pugi::xml_node p : project.child("profiles").children("profile")) {
    Profile prof;
    prof.id = text(p, "id");
    prof.activation = activation(p.child("activation"));
    prof.properties = properties(p);
    prof.dependencies = dependencies(p);
    prof.dependencyManagement = dependencies(p.child("dependencyManagement"));
    pom.profiles.push_back(std::move(prof));
  }
  if (pugi::xml_node r = project.child("distributionManagement").child("relocation")) {
    pom.relocation = PomCoordinates{text(r, "groupId"), text(r, "artifactId"), text(r, "version")};
  }
  return pom;
}

MavenMetadata parseMavenMetadata(const std::string& xml) {
  pugi::xml_document doc = load(xml, "maven-metadata.xml");
  pugi::xml_node versioning = doc.child("metadata").child("versioning");
  MavenMetadata md;
  for (pugi::xml_node v : versioning.child("versions").children("version")) {
    std::string t = std::string(Text::trimBlanks(v.child_value()));
    if (!t.empty()) md.versions.push_back(t);
  }
  // An empty release or latest element counts as absent, so callers never receive "" as a version.
  auto nonEmpty = [](std::optional<std::string> s) { return s && !s->empty() ? s : std::nullopt; };
  md.release = nonEmpty(optText(versioning, "release"));
  md.latest = nonEmpty(optText(versioning, "latest"));
  return md;
}

SnapshotVersions parseSnapshotVersions(const std::string& xml, const std::string& version) {
  pugi::xml_document doc = load(xml, "maven-metadata.xml");
  pugi::xml_node versioning = doc.child("metadata").child("versioning");
  SnapshotVersions out;
  pugi::xml_node snapshot = versioning.child("snapshot");
  // The empty table makes snapshotFileVersion return the version unchanged, so a local copy is
  // looked up under its plain -SNAPSHOT name.
  if (text(snapshot, "localCopy") == "true") return out;
  for (pugi::xml_node v : versioning.child("snapshotVersions").children("snapshotVersion")) {
    std::string value = text(v, "value");
    // The colon is there even without a classifier: a plain jar has the key "jar:", a sources jar
    // "jar:sources". snapshotFileVersion must build its key the same way.
    if (!value.empty()) out.emplace_back(text(v, "extension") + ":" + text(v, "classifier"), value);
  }
  std::string timestamp = text(snapshot, "timestamp"), build = text(snapshot, "buildNumber");
  const std::string suffix = "SNAPSHOT";
  // The size test comes first because the subtraction is unsigned and would wrap for a version
  // shorter than the suffix.
  if (!timestamp.empty() && !build.empty() && version.size() >= suffix.size() &&
      version.compare(version.size() - suffix.size(), suffix.size(), suffix) == 0) {
    // For "1.0-SNAPSHOT" the cut leaves "1.0-", and timestamp 20240101.120000 with build 3 makes
    // it "1.0-20240101.120000-3".
    out.emplace_back("*",
                     version.substr(0, version.size() - suffix.size()) + timestamp + "-" + build);
  }
  return out;
}

std::string snapshotFileVersion(const SnapshotVersions& s, const std::string& version,
                                const std::string& extension, const std::string& classifier) {
  for (const auto& [key, value] : s) {
    if (key == extension + ":" + classifier) return value;
  }
  // The general entry is tried only after the whole table has been searched for an exact key, so a
  // file's own value wins wherever "*" stands.
  for (const auto& [key, value] : s) {
    if (key == "*") return value;
  }
  return version;
}

}  // namespace vorn::resolver::maven
