// The JVM index reader on arbitrary text, then look-ups in what it read. An index that reads
// must read back the same once written out again in the all-platform form.
#include <string>

#include "FuzzSupport.hpp"
#include "resolver/jvm/JvmIndex.hpp"
#include "shared/json/Json.hpp"

namespace {

using namespace vorn;
using resolver::JvmIndex;

// Parses the input as an index, writes its content out as JSON and parses that again, comparing
// the two contents. Lookups then walk the first index by os, architecture and distribution; their
// results are dropped, so only an exception outside the error family counts there.
std::string allPlatformForm(const JvmIndex::Content& content) {
  json::Json root = json::Json::object();
  for (const auto& [os, archs] : content) {
    // Assigned before the inner loop, so an os without architectures is still written, as an empty
    // object.
    json::Json& osEntry = root[os] = json::Json::object();
    for (const auto& [arch, dists] : archs) {
      json::Json& archEntry = osEntry[arch] = json::Json::object();
      for (const auto& [dist, versions] : dists) {
        // The contents match only if the reader takes this prefix off again: "x" is written as
        // "jdk@x".
        json::Json& distEntry = archEntry["jdk@" + dist] = json::Json::object();
        for (const auto& [version, descriptor] : versions) distEntry[version] = descriptor;
      }
    }
  }
  return json::dumpCompact(root);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string input = fuzz::text(data, size);
  JvmIndex index;
  if (!fuzz::expectErrorFamily("JvmIndex::parse",
                               [&] { index = JvmIndex::parse(input, "fuzz", "linux", "amd64"); }))
    return 0;
  const std::string written = allPlatformForm(index.content());
  JvmIndex again;
  // This text comes from an index already accepted, so even an Error of the family is a finding
  // here.
  if (!fuzz::expectErrorFamily("JvmIndex::parse(written)",
                               [&] { again = JvmIndex::parse(written, "fuzz", "linux", "amd64"); }))
    fuzz::finding("a written index does not read: " + written);
  if (again.content() != index.content()) fuzz::finding("a written index reads differently");

  for (const auto& osEntry : index.content()) {
    const std::string& os = osEntry.first;
    for (const auto& archEntry : osEntry.second) {
      const std::string& arch = archEntry.first;
      for (const auto& distEntry : archEntry.second) {
        const std::string& dist = distEntry.first;
        std::vector<std::string> wanted{""};
        for (const auto& version : distEntry.second) {
          wanted.push_back(version.first);
          // Stops at size five, the empty version plus four from the index; with "17" that makes
          // at most six lookups per distribution.
          if (wanted.size() > 4) break;
        }
        wanted.push_back("17");
        for (const auto& version : wanted) {
          fuzz::expectErrorFamily("JvmIndex::lookup", [&] {
            (void)index.lookup({dist, version}, os, arch);
          });
        }
      }
    }
  }
  return 0;
}
