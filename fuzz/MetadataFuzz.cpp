// maven-metadata.xml, read both as a module's version list and as a snapshot folder's file
// versions, and the file-version look-up over what it gives. A version list that reads must
// read back the same once written out again.
#include <string>

#include "FuzzSupport.hpp"
#include "resolver/maven/Pom.hpp"

namespace {

using namespace vorn::resolver::maven;

// Goes over the text once and appends to a separate string, so the ampersand of a reference just
// written is never escaped a second time.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\r':
        out += "&#13;";  // a raw one would be read as a line end
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Writes just the three fields that `same` compares. An absent `release` or `latest` gets no
// element at all, while one present with empty text gets an empty element.
std::string written(const MavenMetadata& m) {
  std::string out = "<metadata><versioning><versions>";
  for (const auto& v : m.versions) out += "<version>" + escaped(v) + "</version>";
  out += "</versions>";
  if (m.release) out += "<release>" + escaped(*m.release) + "</release>";
  if (m.latest) out += "<latest>" + escaped(*m.latest) + "</latest>";
  return out + "</versioning></metadata>";
}

bool same(const MavenMetadata& a, const MavenMetadata& b) {
  return a.versions == b.versions && a.release == b.release && a.latest == b.latest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string xml = vorn::fuzz::text(data, size);
  MavenMetadata metadata;
  if (vorn::fuzz::expectErrorFamily("parseMavenMetadata",
                                    [&] { metadata = parseMavenMetadata(xml); })) {
    const std::string again = written(metadata);
    MavenMetadata reread;
    // The text comes from metadata that was itself read, so a refusal here is as much a finding as
    // a differing value.
    if (!vorn::fuzz::expectErrorFamily("parseMavenMetadata(written)",
                                       [&] { reread = parseMavenMetadata(again); }) ||
        !same(metadata, reread))
      vorn::fuzz::finding("written metadata reads differently: " + again);
  }
  // Runs whether or not the text was read as a version list above, once for a snapshot version and
  // once for a plain one.
  for (const char* version : {"1.0-SNAPSHOT", "1.0"}) {
    SnapshotVersions snapshots;
    if (!vorn::fuzz::expectErrorFamily("parseSnapshotVersions",
                                       [&] { snapshots = parseSnapshotVersions(xml, version); }))
      continue;
    for (const auto& [key, value] : snapshots) {
      // Keys are split at the first colon: "jar:sources" gives extension "jar" and classifier
      // "sources". Without a colon `find` gives npos, so `substr` takes the whole key as the
      // extension and the classifier is empty.
      const std::size_t colon = key.find(':');
      const std::string extension = key.substr(0, colon);
      const std::string classifier = colon == std::string::npos ? "" : key.substr(colon + 1);
      vorn::fuzz::expectErrorFamily("snapshotFileVersion", [&] {
        (void)snapshotFileVersion(snapshots, version, extension, classifier);
      });
    }
    // Also reaches the look-up when `snapshots` is empty and the loop above made no call.
    vorn::fuzz::expectErrorFamily("snapshotFileVersion(jar)", [&] {
      (void)snapshotFileVersion(snapshots, version, "jar", "");
    });
  }
  return 0;
}
