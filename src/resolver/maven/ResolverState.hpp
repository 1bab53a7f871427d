// The working state of one Maven/Ivy resolution, shared by its two halves: the graph walk
// with version reconciliation (Resolver.cpp) and the downloads of POMs, listings and snapshot
// metadata it asks for (ResolverFetch.cpp). Internal to resolveGraph.
#pragma once

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "resolver/Resolve.hpp"
#include "resolver/maven/IvyModule.hpp"
#include "resolver/maven/MavenUrls.hpp"
#include "resolver/maven/Pom.hpp"
#include "resolver/maven/Project.hpp"

namespace vorn::resolver::maven::graph {

// "org:name:version".
inline std::string coordinates(const Module& m, const std::string& v) {
  return m.toString() + ":" + v;
}

// Whether an exclusion ("*" for any organization or name) leaves m out.
inline bool isExcludedBy(const std::vector<Module>& exclusions, const Module& m) {
  return std::any_of(exclusions.begin(), exclusions.end(), [&](const Module& e) {
    return (e.organization == "*" || e.organization == m.organization) &&
           (e.name == "*" || e.name == m.name);
  });
}

// Exclusion lists are kept sorted and without repeats.
inline std::vector<Module> sortedUnique(std::vector<Module> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// The scopes whose dependencies the walk follows.
inline bool isFollowedScope(const std::string& scope) {
  return scope.empty() || scope == "compile" || scope == "runtime";
}

// One way a module is reached: what is asked of it, and what its path brings along.
struct Node {
  Module module;
  std::string constraint;
  std::string type = "jar";
  std::string classifier;
  std::vector<Module> exclusions;  // sorted, unique
  int overrides = 0;               // interned ancestor-managed versions
};

struct PomEntry {
  enum class State { Unrequested, Found, Missing } state = State::Unrequested;
  size_t nextRepo = 0;
  std::vector<std::string> errors;
  size_t repoIndex = 0;
  std::optional<Pom> pom;
  std::optional<IvyModule> ivy;
  // "-SNAPSHOT" in a Maven repository: the timestamped file names of the repository tried next
  // (nullopt until its version folder's metadata was asked for).
  std::optional<SnapshotVersions> snapshot;
};

struct Listing {
  bool fetched = false;
  std::vector<std::string> versions;
  std::optional<std::string> release, latest;
  std::vector<std::string> errors;
};

// What an ancestor's dependency management imposes below it, by management key: a version
// (empty: none) and exclusions (sorted, unique), which the managed dependency gains.
struct Override {
  std::string version;
  std::vector<Module> exclusions;
  bool operator==(const Override&) const = default;
};
using Overrides = std::map<std::string, Override>;

// Paths with different exclusions or ancestor management expand a module once each. Past a
// bound, a further path expands the module for all its paths at once: their common
// exclusions, and per managed key the highest version any path manages (latest wins over
// them anyway), plus the POM's own version where some path manages nothing. Graphs where every
// parent manages something stay linear, and a late path still brings what it adds.
constexpr int kMaxVariants = 32;
// The paths met so far to one module.
struct Variants {
  int count = 0;
  std::vector<Module> exclusions;
  Overrides highest;
  std::map<std::string, int> managedBy;  // key -> number of paths managing it
  // Exclusion sets expanded per artifact and management: a path that excludes at least as
  // much for the same artifact under the same management brings nothing new.
  std::map<std::tuple<std::string, std::string, int>, std::vector<std::vector<Module>>> expanded;
};

// One resolution: the graph walk (Resolver.cpp) and the downloads it needs (ResolverFetch.cpp).
class Resolver {
 public:
  Resolver(const BatchFetch& fetch, const std::vector<Repository>& repos,
           const ResolveParams& params)
      : fetch_(fetch), repos_(repos), params_(params) {
    overrides_.push_back(std::make_shared<Overrides>());
    overrideIds_[""] = 0;
  }

  Resolution run(const std::vector<Dependency>& roots);

 private:
  struct Walk {
    std::map<Module, std::vector<std::string>> constraints;
    std::vector<std::pair<Node, const Project*>> order;
    std::vector<std::string> errors;
  };

  Walk walk(const std::vector<Dependency>& roots);
  // The version each module the walk constrains settles on; a conflict or a module no version
  // fits adds to `errors`. A module whose listing is still unfetched is left out and asked for.
  std::map<Module, std::string> chooseVersions(const Walk& w, std::vector<std::string>& errors);
  // The modules and artifacts of a settled walk, each once, in the walk's order.
  Resolution resolutionOf(const Walk& w) const;
  bool joinPaths(Variants& seen, Node& n, std::unordered_set<std::string>& visited,
                 std::set<std::string>& unmanagedOnSomePath);
  void followDependencies(Walk& w, const Node& n, const Project& p,
                          const std::set<std::string>& unmanagedOnSomePath,
                          std::deque<Node>& queue);
  // nullptr while pending; throws MissingModule.
  const Project* project(const Module& m, const std::string& v);
  const Pom* rawPom(const Module& m, const std::string& v);
  int mergeOverrides(int inherited, const Project& p);
  int intern(Overrides overrides);
  void noteDependencies(const Project& p);
  void fetchPending();
  void fetchPoms();
  void recordPom(const std::string& key, size_t repo, const std::string& url,
                 const FetchResult& result);
  FetchRequest pomRequest(const std::string& key) const;
  FetchRequest prefetchRequest(const std::string& key, std::vector<Module> exclusions);
  // What every path met so far to key's module leaves out, for the POMs asked ahead of it.
  void noteExclusions(const std::string& key, const std::vector<Module>& exclusions);
  std::vector<FetchRequest> likelyNext(const std::string& key);
  void fetchListings();
  void fetchSnapshotMetadata(const std::vector<std::string>& keys);
  std::vector<Artifact> artifactsOf(const Node& n, const Project& p) const;
  std::optional<Authentication> authOf(size_t repo) const;

  const BatchFetch& fetch_;
  const std::vector<Repository>& repos_;
  const ResolveParams& params_;
  std::unordered_map<std::string, PomEntry> poms_;
  std::unordered_map<std::string, Project> projects_;
  std::unordered_map<std::string, MissingModule> failedProjects_;
  std::map<Module, Listing> listings_;
  std::set<std::string> building_;
  std::map<Module, std::string> chosen_;
  std::set<std::string> wantedPoms_;
  std::set<std::string> asking_;  // POMs being fetched in the current round
  // Per POM asked for: what the paths to it exclude (sorted); only these are asked ahead of.
  std::map<std::string, std::vector<Module>> pathExclusions_;
  std::set<Module> wantedListings_;
  std::vector<std::shared_ptr<Overrides>> overrides_;
  std::unordered_map<std::string, int> overrideIds_;
  // Management keys of every dependency declared by a project met so far: an ancestor's managed
  // version of anything else changes nothing below it, so it does not split paths.
  std::unordered_set<std::string> declaredKeys_;
};

}  // namespace vorn::resolver::maven::graph
