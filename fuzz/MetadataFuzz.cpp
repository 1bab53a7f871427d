// maven-metadata.xml, read both as a module's version list and as a snapshot folder's file
// versions, and the file-version look-up over what it gives.
#include <string>

#include "FuzzSupport.hpp"
#include "resolver/maven/Pom.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace vorn::resolver::maven;
  const std::string xml = vorn::fuzz::text(data, size);
  vorn::fuzz::expectErrorFamily("parseMavenMetadata", [&] { (void)parseMavenMetadata(xml); });
  for (const char* version : {"1.0-SNAPSHOT", "1.0"}) {
    SnapshotVersions snapshots;
    if (!vorn::fuzz::expectErrorFamily("parseSnapshotVersions",
                                       [&] { snapshots = parseSnapshotVersions(xml, version); }))
      continue;
    for (const auto& [key, value] : snapshots) {
      const std::size_t colon = key.find(':');
      const std::string extension = key.substr(0, colon);
      const std::string classifier = colon == std::string::npos ? "" : key.substr(colon + 1);
      vorn::fuzz::expectErrorFamily("snapshotFileVersion", [&] {
        (void)snapshotFileVersion(snapshots, version, extension, classifier);
      });
    }
    vorn::fuzz::expectErrorFamily("snapshotFileVersion(jar)", [&] {
      (void)snapshotFileVersion(snapshots, version, "jar", "");
    });
  }
  return 0;
}
