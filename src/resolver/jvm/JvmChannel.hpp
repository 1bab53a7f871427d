// Where a JVM index comes from: an index file at a URL (fetched as a changing artifact) or the
// index module of this platform, resolved like any dependency.
#pragma once

#include <string>
#include <variant>

namespace vorn::resolver {

// The public index file that the "github" index version selects.
inline constexpr const char* kDefaultJvmIndexUrl =
    "https://github.com/coursier/jvm-index/raw/master/index.json";
// The organisation of the per-platform index modules.
inline constexpr const char* kJvmIndexOrganization = "io.get-coursier.jvm.indices";

struct JvmChannel {
  struct Url {
    std::string url;
    bool operator==(const Url&) const = default;
  };
  // The module "io.get-coursier.jvm.indices:index-<os>-<arch>" at a version constraint; the
  // platform is filled in when the index is loaded.
  struct Module {
    std::string versionConstraint;
    bool operator==(const Module&) const = default;
  };
  std::variant<Url, Module> value;
  bool operator==(const JvmChannel&) const = default;

  static JvmChannel url(std::string url) { return {Url{std::move(url)}}; }
  static JvmChannel centralModule(std::string versionConstraint) {
    return {Module{std::move(versionConstraint)}};
  }
  // "index-<os>-<arch>", the module name of one platform's index.
  static std::string moduleName(const std::string& os, const std::string& arch) {
    return "index-" + os + "-" + arch;
  }
  // "JvmChannel.Url(<url>)" or "JvmChannel.Module(<org>:<name>:<version>)" (no platform).
  std::string toString() const {
    if (auto* u = std::get_if<Url>(&value)) return "JvmChannel.Url(" + u->url + ")";
    return "JvmChannel.Module(" + std::get<Module>(value).versionConstraint + ")";
  }
};

}  // namespace vorn::resolver
