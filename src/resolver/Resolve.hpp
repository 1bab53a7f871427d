// The resolver's front door: root dependencies resolved against repositories through the
// download cache (parents, properties, dependency management, latest-wins reconciliation),
// then their artifacts fetched, giving the class path in order.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "resolver/cache/FileCache.hpp"
#include "resolver/repo/Repository.hpp"
#include "shared/Error.hpp"
#include "shared/Result.hpp"

namespace vorn::resolver {

struct Module {
  std::string organization;
  std::string name;
  auto operator<=>(const Module&) const = default;
  std::string toString() const { return organization + ":" + name; }  // "org:name"
};

// A dependency as given to the resolver; version is a constraint text ("1.0", "[1,2)",
// "latest.release").
struct Dependency {
  Module module;
  std::string version;
  std::string type = "jar";  // jar, bundle, test-jar (classifier "tests"), pom, ...
  std::string classifier;
  std::vector<Module> exclusions;  // "*" in either field matches anything
  bool optional = false;
};

// One file of the class path: a module at its reconciled version and where it came from.
struct Artifact {
  Module module;
  std::string version;
  std::string classifier;
  std::string extension = "jar";
  std::string url;
  bool optional = false;  // a miss is fine (the ".jar" of a pom-packaged module)
  std::optional<Authentication> authentication;
};

struct Resolution {
  // Every module with its reconciled version, breadth first from the roots.
  std::vector<std::pair<Module, std::string>> modules;
  // The artifacts in class-path order (relocated and pom-only modules contribute none).
  std::vector<Artifact> artifacts;
};

// A failed resolution: "Error downloading org:name:version" followed by one indented line
// per place tried, or "Conflicting dependencies: ...".
class ResolutionError : public RuntimeError {
 public:
  using RuntimeError::RuntimeError;
  std::string typeName() const override { return "vorn::resolver::ResolutionError"; }
};

// A failed artifact download: one "<url>: <reason>" line per failed file.
class FetchError : public RuntimeError {
 public:
  using RuntimeError::RuntimeError;
  std::string typeName() const override { return "vorn::resolver::FetchError"; }
};

// The machine facts that POM profiles are activated against.
struct ResolveParams {
  std::map<std::string, std::string> properties;  // property conditions ("!" negates)
  std::string osName = "linux", osFamily = "unix", osArch = "amd64", osVersion;
  std::string jdkVersion = "25";
  // This machine's os.name, os.family, os.arch and os.version as a JVM reports them, with the
  // defaults above for the rest.
  static ResolveParams thisMachine();
};

// Fetches a batch of URLs, results in request order (FileCache::files in production).
using BatchFetch = std::function<std::vector<FetchResult>(const std::vector<FetchRequest>&)>;

namespace Resolve {

// Resolves the roots; repositories are tried left to right per module. Throws ResolutionError.
Resolution resolve(FileCache& cache, const std::vector<Dependency>& roots,
                   const std::vector<Repository>& repositories, const ResolveParams& params = {});
Resolution resolve(const BatchFetch& fetch, const std::vector<Dependency>& roots,
                   const std::vector<Repository>& repositories, const ResolveParams& params = {});

}  // namespace Resolve

namespace Artifacts {

// Downloads the artifacts (up to the cache's parallel limit) and gives their files in
// class-path order; an optional artifact that is missing is left out. Throws FetchError.
std::vector<std::filesystem::path> fetch(FileCache& cache, const Resolution& resolution);
std::vector<std::filesystem::path> fetch(const BatchFetch& fetch, const Resolution& resolution);

}  // namespace Artifacts
}  // namespace vorn::resolver
