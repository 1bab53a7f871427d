/*
 * Connects callers to the Maven resolver and turns its result into local files. Resolve::resolve
 * produces a Resolution, whose artifacts Artifacts::fetch then downloads as one batch. In both
 * steps the FileCache overload wraps the cache in a BatchFetch and hands over to the general
 * overload, so the rules live in one place.
 */
#include "resolver/Resolve.hpp"

#include "platform/Machine.hpp"
#include "resolver/maven/Resolver.hpp"
#include "resolver/maven/Version.hpp"

namespace vorn::resolver {

ResolveParams ResolveParams::thisMachine() {
  ResolveParams p;
  const platform::MachineName& machine = platform::machineName();
  if (machine.system.empty()) return p;  // the defaults describe the usual build machine
  const platform::MachineNaming::MavenOs os = platform::MachineNaming::mavenOs(machine);
  // Name and family change together or not at all, so an unrecognized system keeps the matching
  // default pair, while architecture and version are still taken from the machine.
  if (!os.name.empty()) {
    p.osName = os.name;
    p.osFamily = os.family;
  }
  p.osArch = os.arch;
  p.osVersion = os.version;
  return p;
}

namespace Resolve {

Resolution resolve(const BatchFetch& fetch, const std::vector<Dependency>& roots,
                   const std::vector<Repository>& repositories, const ResolveParams& params) {
  if (repositories.empty()) throw ResolutionError(std::string("No repository to resolve from"));
  return maven::resolveGraph(fetch, roots, repositories, params);
}

Resolution resolve(FileCache& cache, const std::vector<Dependency>& roots,
                   const std::vector<Repository>& repositories, const ResolveParams& params) {
  // The cache is captured by reference, so this function object must not be used after the cache
  // is gone.
  BatchFetch fetch = [&cache](const std::vector<FetchRequest>& r) { return cache.files(r); };
  return resolve(fetch, roots, repositories, params);
}

}  // namespace Resolve

namespace Artifacts {

std::vector<std::filesystem::path> fetch(const BatchFetch& fetcher, const Resolution& resolution) {
  std::vector<FetchRequest> requests;
  // Exactly one request is made per artifact, in order; the loop over the results relies on this
  // to find the artifact behind each index.
  for (const auto& a : resolution.artifacts) {
    FetchRequest r;
    r.url = a.url;
    r.options.optional = a.optional;
    // An optional file's absence is remembered like a changing file's, so that a warm run asks
    // the server nothing.
    r.options.changing = a.optional || Version(a.version).isSnapshot();
    r.options.authentication = a.authentication;
    requests.push_back(std::move(r));
  }
  std::vector<FetchResult> results =
      requests.empty() ? std::vector<FetchResult>{} : fetcher(requests);
  std::vector<std::filesystem::path> files;
  std::string errors;
  for (size_t i = 0; i < results.size(); ++i) {
    if (const auto* f = results[i].failure()) {
      // Only "not found" excuses an optional artifact; any other failure still counts as an error.
      // With three artifacts whose second is optional and missing, the result holds the first and
      // third files, so its indexes need not match those of the artifacts.
      if (resolution.artifacts[i].optional && results[i].isNotFound()) continue;
      // Failures are gathered rather than thrown at once, so that one FetchError names every file
      // that failed.
      errors += "\n" + f->error;
      continue;
    }
    files.push_back(results[i].success()->value);
  }
  if (!errors.empty()) throw FetchError("Error fetching artifacts:" + errors);
  return files;
}

std::vector<std::filesystem::path> fetch(FileCache& cache, const Resolution& resolution) {
  BatchFetch f = [&cache](const std::vector<FetchRequest>& r) { return cache.files(r); };
  return fetch(f, resolution);
}

}  // namespace Artifacts
}  // namespace vorn::resolver
