// POM texts, and the effective project built from them. The input holds one or more POMs
// separated by lines "====": the first is the module asked for, the others its parents and
// imported BOMs, found by their coordinates. Reading is deterministic, whatever the chain.
#include <deque>
#include <map>
#include <string>

#include "FuzzSupport.hpp"
#include "resolver/maven/Project.hpp"

namespace {

using namespace vorn;
using namespace vorn::resolver;
using namespace vorn::resolver::maven;

// Gives at least one text, an empty one for empty input, and at most eight. When a separator
// follows the eighth text, the rest of the input is dropped.
std::vector<std::string> pomTexts(const std::string& input) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = input.find("\n====\n", start);
    out.push_back(input.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos || out.size() == 8) return out;
    // Steps over the six characters of the separator, both line ends included. A line end is thus
    // not shared by two separators: "a", "====", "====", "b" on four lines give the texts "a" and
    // "====" with "b" below it.
    start = at + 6;
  }
}

// The key under which a POM is stored and looked up. Group and version each fall back to the
// parent's on their own: artifact "a" without either, under a parent with group "g" and version
// "1", gives "g:a:1". With no parent the part stays empty, but both colons are still there.
std::string coordinates(const Pom& pom) {
  const std::string group = !pom.groupId.empty() ? pom.groupId
                            : pom.parent         ? pom.parent->groupId
                                                 : "";
  const std::string version = !pom.version.empty() ? pom.version
                              : pom.parent         ? pom.parent->version
                                                   : "";
  return group + ":" + pom.artifactId + ":" + version;
}

std::string summary(const Project& p) {
  std::string out = p.module.toString() + ":" + p.version + ":" + p.packaging + "\n";
  for (const auto& d : p.dependencies) {
    out += d.module.toString() + ":" + d.version + ":" + d.type + ":" + d.classifier + ":" +
           d.scope + (d.optional ? ":optional" : "") + "\n";
    for (const auto& e : d.exclusions) out += "  -" + e.toString() + "\n";
  }
  for (const auto& [key, version] : p.managedVersions) out += "m " + key + "=" + version + "\n";
  if (p.relocation) out += "r " + p.relocation->first.toString() + ":" + p.relocation->second;
  return out;
}

// All counters and stored projects are local, so two calls with the same POMs start from the same
// state and their results can be compared.
std::optional<std::string> effective(const std::map<std::string, Pom>& poms, const Pom& first) {
  int lookups = 0;
  RawPomLookup raw = [&](const Module& m, const std::string& v) -> const Pom* {
    std::string key = m.toString() + ":" + v;
    auto it = poms.find(key);
    // Only look-ups that find a POM are counted; the 65th throws. This puts an end to chains that
    // lead back to themselves.
    if (it == poms.end() || ++lookups > 64) throw MissingModule{key, {"not found: " + key}};
    return &it->second;
  };
  // A deque keeps its elements in place on `push_back`, so the pointers `bom` has handed out stay
  // valid while later projects are added. A vector could move them.
  std::deque<Project> boms;
  int depth = 0;
  const ResolveParams params;
  ProjectLookup bom = [&](const Module& m, const std::string& v) -> const Project* {
    // `effectiveProject` can call back into this look-up for nested imports; five levels may be
    // open at once, and the next one is refused.
    if (depth > 4) throw MissingModule{m.toString() + ":" + v, {"too deep"}};
    ++depth;
    auto project = effectiveProject(m, v, raw, bom, params);
    --depth;
    if (!project) return nullptr;
    boms.push_back(std::move(*project));
    return &boms.back();
  };
  const std::string self = coordinates(first);
  // The artifact id is what lies between the first and the last colon: in "g:a:1" they are at 1
  // and 3, which leaves "a".
  const std::size_t colon = self.find(':');
  const std::size_t last = self.rfind(':');
  std::optional<Project> project;
  try {
    project = effectiveProject({self.substr(0, colon), self.substr(colon + 1, last - colon - 1)},
                               self.substr(last + 1), raw, bom, params);
  } catch (const MissingModule&) {
    // A POM that names others the input does not hold is an ordinary case, so it counts as "no
    // project"; other errors go on to the caller's check.
    return std::nullopt;
  }
  if (!project) return std::nullopt;
  return summary(*project);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const auto texts = pomTexts(fuzz::text(data, size));
  std::map<std::string, Pom> poms;
  std::optional<Pom> first;
  for (const auto& xml : texts) {
    Pom pom;
    if (!fuzz::expectErrorFamily("parsePom", [&] { pom = parsePom(xml); })) continue;
    // The module asked for is the first text that can be read, which need not be the first in the
    // input.
    if (!first) first = pom;
    // `emplace` keeps the entry already there, so of several POMs with the same coordinates the
    // earliest is the one found.
    poms.emplace(coordinates(pom), pom);
  }
  if (!first) return 0;
  std::optional<std::string> once, twice;
  const bool ok =
      fuzz::expectErrorFamily("effectiveProject", [&] { once = effective(poms, *first); });
  if (!ok) return 0;
  if (!fuzz::expectErrorFamily("effectiveProject(again)",
                               [&] { twice = effective(poms, *first); }) ||
      once != twice)
    fuzz::finding("two effective projects of the same POMs differ");
  return 0;
}
