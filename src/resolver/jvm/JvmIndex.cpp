/*
 * Reads index JSON into nested maps and picks one runtime from them by id. Parsing tells the two
 * accepted layouts apart by the depth of the first leaf, then walks the tree while one shared path
 * tracks the current key for error messages. Lookup goes down through OS, architecture and
 * distribution before it chooses a version. Descriptors stay plain text until then, so a malformed
 * one is reported when its version is picked, not when the index is read.
 */
#include "resolver/jvm/JvmIndex.hpp"

#include <algorithm>
#include <optional>

#include "resolver/maven/Version.hpp"
#include "shared/Error.hpp"
#include "shared/json/Json.hpp"
#include "shared/json/JsonPath.hpp"

namespace vorn::resolver {

namespace {

constexpr std::string_view kJdkPrefix = "jdk@";

using Json = json::Json;

// A shape the index must not have; reported with the source's name by parse.
class ParseError : public RuntimeError {
 public:
  explicit ParseError(std::string detail) : RuntimeError(std::move(detail)) {}
  std::string typeName() const override { return "vorn::resolver::ParseError"; }
};

const Json& expectObject(const Json& j, const json::JsonPath& path) {
  if (!j.is_object()) throw ParseError{"expected an object at " + path.toString()};
  return j;
}

JvmIndex::Versions readVersions(const Json& j, json::JsonPath& path) {
  JvmIndex::Versions versions;
  for (const auto& [version, descriptor] : expectObject(j, path).items()) {
    if (!descriptor.is_string()) {
      // The scope is held in a variable so that the version key is still part of the path when the
      // message is built.
      auto scope = path.key(version);
      throw ParseError{"expected a text at " + path.toString()};
    }
    versions.emplace(version, descriptor.get<std::string>());
  }
  return versions;
}

// Depth at which the first leaf sits: 4 in index.json, 2 in a platform file; nullopt when
// there is no leaf at all.
std::optional<int> leafDepth(const Json& j) {
  // Anything but an object counts as a leaf, arrays included; readVersions later refuses leaves
  // that are not text.
  if (!j.is_object()) return 0;
  for (const auto& [key, value] : j.items()) {
    (void)key;
    // Empty objects are passed over, so {"a": {}, "b": {"c": "x"}} has depth 2, found under "b".
    if (auto d = leafDepth(value)) return *d + 1;
  }
  return std::nullopt;
}

bool allStartWithOneDot(const JvmIndex::Versions& versions) {
  return std::all_of(versions.begin(), versions.end(),
                     [](const auto& kv) { return kv.first.starts_with("1."); });
}

// Whether the key is `wanted` followed by more parts ("17" gives 17.0.9, 17+35, not 170 nor
// 17-ea, which sorts below 17).
bool extends(const std::string& key, const std::string& wanted) {
  // Refusing keys no longer than wanted also keeps the index in the next line within the key.
  if (key.size() <= wanted.size() || !key.starts_with(wanted)) return false;
  char next = key[wanted.size()];
  if (next != '.' && next != '-' && next != '+' && next != '_') return false;
  return Version(key) >= Version(wanted);
}

}  // namespace

JvmIndex JvmIndex::parse(const std::string& text, const std::string& source, const std::string& os,
                         const std::string& arch) {
  try {
    // The depth limit matters here: the index is downloaded, and the form detection below
    // recurses into it.
    Json root = json::parseJson(text);
    json::JsonPath path;
    expectObject(root, path);
    Content content;
    // An index without leaves, such as "{}", is read as the all-platform form and gives no
    // runtimes instead of an error.
    auto depth = leafDepth(root);
    if (depth && *depth == 2) {
      auto& platform = content[os][arch];
      for (const auto& [dist, versions] : root.items()) {
        auto distScope = path.key(dist);
        platform[dist] = readVersions(versions, path);
      }
    } else if (!depth || *depth == 4) {
      for (const auto& [osName, archs] : root.items()) {
        auto osScope = path.key(osName);
        // The entry is created even when no runtime follows, so lookup then complains about the
        // architecture or distribution, not the OS.
        auto& osEntry = content[osName];
        for (const auto& [archName, dists] : expectObject(archs, path).items()) {
          auto archScope = path.key(archName);
          auto& archEntry = osEntry[archName];
          for (const auto& [name, versions] : expectObject(dists, path).items()) {
            if (!name.starts_with(kJdkPrefix)) continue;
            auto nameScope = path.key(name);
            archEntry[name.substr(kJdkPrefix.size())] = readVersions(versions, path);
          }
        }
      }
    } else {
      throw ParseError{"neither the all-platform form nor a platform's form"};
    }
    return JvmIndex(std::move(content));
  } catch (const json::JsonReadError& e) {
    throw RuntimeError("Error parsing JVM index " + source + ": " + e.detail());
  } catch (const ParseError& e) {
    throw RuntimeError("Error parsing JVM index " + source + ": " + e.message().value_or(""));
  }
}

JvmIndexEntry JvmIndex::lookup(const JvmId& id, const std::string& os,
                               const std::string& arch) const {
  auto osIt = content_.find(os);
  if (osIt == content_.end()) throw RuntimeError("No JVM found for OS " + os);
  auto archIt = osIt->second.find(arch);
  if (archIt == osIt->second.end())
    throw RuntimeError("No JVM found for OS " + os + " and CPU architecture " + arch);
  auto distIt = archIt->second.find(id.distribution);
  if (distIt == archIt->second.end()) throw RuntimeError("JVM " + id.distribution + " not found");
  const Versions& versions = distIt->second;

  std::optional<Versions::const_iterator> best;
  auto consider = [&](Versions::const_iterator it) {
    // Keys are compared as versions because the map sorts them as text, where "17" comes before
    // "9". Among equal versions the first in map order stays.
    if (!best || Version(it->first) > Version((*best)->first)) best = it;
  };
  if (id.version.empty()) {
    for (auto it = versions.begin(); it != versions.end(); ++it) consider(it);
  } else {
    std::string wanted = id.version;
    // Some distributions file every version under "1.": "17" then means "1.17".
    if (!versions.empty() && allStartWithOneDot(versions) && !wanted.starts_with("1."))
      wanted = "1." + wanted;
    // An exact key ends the search: with keys "17" and "17.0.9", asking for "17" gives "17",
    // although the other is newer.
    if (auto exact = versions.find(wanted); exact != versions.end()) {
      best = exact;
    } else {
      for (auto it = versions.begin(); it != versions.end(); ++it)
        if (extends(it->first, wanted)) consider(it);
    }
  }
  if (!best)
    throw RuntimeError("JVM ID not found in index: No " + id.distribution + " version matching '" +
                       id.version + "' found");
  return {os, arch, id.distribution, (*best)->first, ArchiveDescriptor::parse((*best)->second)};
}

}  // namespace vorn::resolver
