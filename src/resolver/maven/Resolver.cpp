#include "resolver/maven/Resolver.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "platform/AtomicFile.hpp"
#include "resolver/cache/CachePath.hpp"
#include "resolver/maven/MavenUrls.hpp"
#include "resolver/maven/Project.hpp"
#include "resolver/maven/VersionConstraint.hpp"

namespace vorn::resolver::maven {
namespace {

std::string coordinates(const Module& m, const std::string& v) { return m.toString() + ":" + v; }

bool excluded(const std::vector<Module>& exclusions, const Module& m) {
  return std::any_of(exclusions.begin(), exclusions.end(), [&](const Module& e) {
    return (e.organization == "*" || e.organization == m.organization) &&
           (e.name == "*" || e.name == m.name);
  });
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

bool isSnapshotFolder(const std::string& version) {
  const std::string suffix = "-SNAPSHOT";
  return version.size() > suffix.size() &&
         version.compare(version.size() - suffix.size(), suffix.size(), suffix) == 0;
}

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

std::vector<Module> sortedUnique(std::vector<Module> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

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
  std::set<Module> wantedListings_;
  std::vector<std::shared_ptr<Overrides>> overrides_;
  std::unordered_map<std::string, int> overrideIds_;
  // Management keys of every dependency declared by a project met so far: an ancestor's managed
  // version of anything else changes nothing below it, so it does not split paths.
  std::unordered_set<std::string> declaredKeys_;
};

const Pom* Resolver::rawPom(const Module& m, const std::string& v) {
  std::string key = coordinates(m, v);
  PomEntry& e = poms_[key];
  switch (e.state) {
    case PomEntry::State::Found:
      if (e.pom) return &*e.pom;
      throw MissingModule{key, {"Not a POM: " + key}};
    case PomEntry::State::Missing:
      throw MissingModule{key, e.errors};
    case PomEntry::State::Unrequested:
      wantedPoms_.insert(key);
      return nullptr;
  }
  return nullptr;
}

const Project* Resolver::project(const Module& m, const std::string& v) {
  std::string key = coordinates(m, v);
  if (auto it = projects_.find(key); it != projects_.end()) return &it->second;
  if (auto it = failedProjects_.find(key); it != failedProjects_.end()) throw it->second;
  // A BOM that imports itself, directly or through others, would recurse forever.
  if (!building_.insert(key).second) {
    throw MissingModule{key, {"Cycle in BOM imports through " + key}};
  }
  struct Done {
    std::set<std::string>& set;
    std::string key;
    ~Done() { set.erase(key); }
  } done{building_, key};
  try {
    PomEntry& e = poms_[key];
    if (e.state == PomEntry::State::Found && e.ivy) {
      Project p = ivyProject(*e.ivy);
      p.module = m;
      p.version = v;
      noteDependencies(p);
      return &projects_.emplace(key, std::move(p)).first->second;
    }
    auto raw = [this](const Module& mm, const std::string& vv) { return rawPom(mm, vv); };
    auto bom = [this](const Module& mm, const std::string& vv) { return project(mm, vv); };
    std::optional<Project> p = effectiveProject(m, v, raw, bom, params_);
    if (!p) return nullptr;
    noteDependencies(*p);
    return &projects_.emplace(key, std::move(*p)).first->second;
  } catch (const MissingModule& missing) {
    failedProjects_.emplace(key, missing);
    throw;
  } catch (const PomError& e) {
    MissingModule missing{key, {e.message().value_or("")}};
    failedProjects_.emplace(key, missing);
    throw missing;
  }
}

void Resolver::noteDependencies(const Project& p) {
  for (const auto& d : p.dependencies) declaredKeys_.insert(d.managementKey());
}

int Resolver::intern(Overrides overrides) {
  std::string text;
  for (const auto& [k, v] : overrides) {
    text += k + "=" + v.version;
    for (const auto& e : v.exclusions) text += " -" + e.toString();
    text += "\n";
  }
  auto [it, inserted] = overrideIds_.emplace(text, static_cast<int>(overrides_.size()));
  if (inserted) overrides_.push_back(std::make_shared<Overrides>(std::move(overrides)));
  return it->second;
}

int Resolver::mergeOverrides(int inherited, const Project& p) {
  if (p.managed.empty()) return inherited;
  Overrides merged = *overrides_[inherited];
  bool changed = false;
  for (const auto& m : p.managed) {
    if (m.version.empty() && m.exclusions.empty()) continue;
    if (declaredKeys_.count(m.key)) {
      changed |= merged.emplace(m.key, Override{m.version, sortedUnique(m.exclusions)}).second;
    }
  }
  if (!changed) return inherited;
  return intern(std::move(merged));
}

// The exclusions of both paths (a module is left out only when every path leaves it out).
std::vector<Module> commonExclusions(const std::vector<Module>& a, const std::vector<Module>& b) {
  std::vector<Module> out;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

void addConstraint(std::vector<std::string>& constraints, const std::string& c) {
  if (std::find(constraints.begin(), constraints.end(), c) == constraints.end()) {
    constraints.push_back(c);
  }
}

std::string nodeKey(const Node& n) {
  std::string k = n.module.toString() + "|" + n.type + "|" + n.classifier + "|" +
                  std::to_string(n.overrides) + "|";
  for (const auto& e : n.exclusions) k += e.toString() + ",";
  return k;
}

// Records the path n to its module; false when an earlier path already brought everything it
// would. Past kMaxVariants paths, n becomes the merge of all of them (and unmanagedOnSomePath
// the keys some path leaves unmanaged).
bool Resolver::joinPaths(Variants& seen, Node& n, std::unordered_set<std::string>& visited,
                         std::set<std::string>& unmanagedOnSomePath) {
  seen.exclusions =
      seen.count++ == 0 ? n.exclusions : commonExclusions(seen.exclusions, n.exclusions);
  for (const auto& [k, v] : *overrides_[n.overrides]) {
    ++seen.managedBy[k];
    auto [it, fresh] = seen.highest.emplace(k, v);
    if (fresh) continue;
    Override& h = it->second;
    if (h.version.empty() || (!v.version.empty() && Version(v.version) > Version(h.version))) {
      h.version = v.version;
    }
    h.exclusions = commonExclusions(h.exclusions, v.exclusions);
  }
  if (seen.count > kMaxVariants) {
    std::string own = nodeKey(n);
    n.exclusions = seen.exclusions;
    for (const auto& [k, count] : seen.managedBy) {
      if (count < seen.count) unmanagedOnSomePath.insert(k);
    }
    // A module is left out only when every path leaves it out.
    Overrides merged = seen.highest;
    for (const auto& k : unmanagedOnSomePath) merged[k].exclusions.clear();
    n.overrides = intern(std::move(merged));
    std::string all = nodeKey(n);
    if (all != own && !visited.insert(all).second) return false;
  }
  auto& same = seen.expanded[{n.type, n.classifier, n.overrides}];
  bool covered = std::any_of(same.begin(), same.end(), [&](const std::vector<Module>& ex) {
    return std::includes(n.exclusions.begin(), n.exclusions.end(), ex.begin(), ex.end());
  });
  if (covered) return false;
  same.push_back(n.exclusions);
  return true;
}

// Queues the dependencies of n's project p that its scope, optionality and exclusions let
// through, each with what its path brings along.
void Resolver::followDependencies(Walk& w, const Node& n, const Project& p,
                                  const std::set<std::string>& unmanagedOnSomePath,
                                  std::deque<Node>& queue) {
  int childOverrides = mergeOverrides(n.overrides, p);
  const Overrides& inherited = *overrides_[n.overrides];
  for (const auto& d : p.dependencies) {
    if (!p.ivy) {
      if (d.scope == "test" || d.scope == "provided" || d.scope == "system" ||
          d.scope == "import" || d.optional) {
        continue;
      }
    }
    if (excluded(n.exclusions, d.module)) continue;
    Node child;
    child.module = d.module;
    child.type = d.type;
    child.classifier = d.classifier;
    auto o = inherited.find(d.managementKey());
    bool managedVersion = o != inherited.end() && !o->second.version.empty();
    if (managedVersion && !d.version.empty() && unmanagedOnSomePath.count(d.managementKey())) {
      addConstraint(w.constraints[d.module], d.version);
    }
    child.constraint = managedVersion ? o->second.version : d.version;
    child.exclusions = n.exclusions;
    child.exclusions.insert(child.exclusions.end(), d.exclusions.begin(), d.exclusions.end());
    // The ancestor's management brings its exclusions along with its version.
    if (o != inherited.end()) {
      child.exclusions.insert(child.exclusions.end(), o->second.exclusions.begin(),
                              o->second.exclusions.end());
    }
    std::sort(child.exclusions.begin(), child.exclusions.end());
    child.exclusions.erase(std::unique(child.exclusions.begin(), child.exclusions.end()),
                           child.exclusions.end());
    child.overrides = childOverrides;
    if (child.constraint.empty()) {
      std::string text =
          "No version given for " + d.module.toString() + " in " + coordinates(p.module, p.version);
      if (std::find(w.errors.begin(), w.errors.end(), text) == w.errors.end()) {
        w.errors.push_back(text);
      }
      continue;
    }
    queue.push_back(std::move(child));
  }
}

Resolver::Walk Resolver::walk(const std::vector<Dependency>& roots) {
  Walk w;
  std::deque<Node> queue;
  for (const auto& r : roots) {
    Node n{r.module, r.version, r.type.empty() ? "jar" : r.type, r.classifier, r.exclusions, 0};
    if (n.type == "test-jar" && n.classifier.empty()) n.classifier = "tests";
    std::sort(n.exclusions.begin(), n.exclusions.end());
    queue.push_back(std::move(n));
  }
  std::unordered_set<std::string> visited;
  std::map<Module, Variants> variants;
  while (!queue.empty()) {
    Node n = std::move(queue.front());
    queue.pop_front();
    addConstraint(w.constraints[n.module], n.constraint);
    if (!visited.insert(nodeKey(n)).second) continue;
    std::set<std::string> unmanagedOnSomePath;
    if (!joinPaths(variants[n.module], n, visited, unmanagedOnSomePath)) continue;
    auto chosen = chosen_.find(n.module);
    if (chosen == chosen_.end()) continue;
    const Project* p = nullptr;
    try {
      p = project(n.module, chosen->second);
    } catch (const MissingModule& missing) {
      std::string text = "Error downloading " + missing.coordinates;
      for (const auto& e : missing.errors) text += "\n  " + e;
      if (std::find(w.errors.begin(), w.errors.end(), text) == w.errors.end()) {
        w.errors.push_back(text);
      }
      continue;
    }
    if (!p) continue;
    w.order.emplace_back(n, p);
    if (p->relocation) {
      Node child = n;
      child.module = p->relocation->first;
      child.constraint = p->relocation->second;
      queue.push_back(std::move(child));
      continue;
    }
    followDependencies(w, n, *p, unmanagedOnSomePath, queue);
  }
  return w;
}

std::optional<Authentication> Resolver::authOf(size_t repo) const {
  return std::visit([](const auto& r) { return r.authentication; }, repos_[repo]);
}

// POMs: each round asks every pending module of its next repository at once.
void Resolver::fetchPoms() {
  std::vector<std::string> pending(wantedPoms_.begin(), wantedPoms_.end());
  while (!pending.empty()) {
    fetchSnapshotMetadata(pending);
    std::vector<FetchRequest> requests;
    std::vector<std::string> keys;
    for (const auto& key : pending) {
      PomEntry& e = poms_[key];
      if (e.nextRepo >= repos_.size()) {
        e.state = PomEntry::State::Missing;
        continue;
      }
      auto [module, version] = splitCoordinates(key);
      FetchRequest r;
      r.url = descriptorUrl(repos_[e.nextRepo], module, version);
      if (e.snapshot) {
        r.url = artifactUrl(std::get<MavenRepository>(repos_[e.nextRepo]), module, version, "",
                            "pom", snapshotFileVersion(*e.snapshot, version, "pom", ""));
      }
      r.options.changing = Version(version).isSnapshot();
      r.options.authentication = authOf(e.nextRepo);
      requests.push_back(std::move(r));
      keys.push_back(key);
    }
    if (requests.empty()) break;
    std::vector<FetchResult> results = fetch_(requests);
    std::vector<std::string> next;
    for (size_t i = 0; i < keys.size(); ++i) {
      PomEntry& e = poms_[keys[i]];
      size_t repo = e.nextRepo++;
      if (const auto* f = results[i].failure()) {
        e.errors.push_back(f->error);
        e.snapshot.reset();
        next.push_back(keys[i]);
        continue;
      }
      try {
        std::string text = platform::readFile(results[i].success()->value);
        if (std::holds_alternative<IvyRepository>(repos_[repo])) {
          e.ivy = parseIvyModule(text);
        } else {
          e.pom = parsePom(text);
        }
        e.state = PomEntry::State::Found;
        e.repoIndex = repo;
      } catch (const Error& err) {
        e.errors.push_back(requests[i].url + ": " + err.message().value_or(""));
        e.snapshot.reset();
        next.push_back(keys[i]);
      }
    }
    pending = std::move(next);
  }
  wantedPoms_.clear();
}

// Version listings: every Maven repository at once, merged.
void Resolver::fetchListings() {
  if (wantedListings_.empty()) return;
  std::vector<FetchRequest> requests;
  std::vector<std::pair<Module, size_t>> who;
  for (const auto& m : wantedListings_) {
    for (size_t i = 0; i < repos_.size(); ++i) {
      if (!std::holds_alternative<MavenRepository>(repos_[i])) continue;
      FetchRequest r;
      r.url = metadataUrl(std::get<MavenRepository>(repos_[i]), m);
      r.options.changing = true;
      r.options.optional = true;
      r.options.authentication = authOf(i);
      requests.push_back(std::move(r));
      who.emplace_back(m, i);
    }
  }
  std::vector<FetchResult> results =
      requests.empty() ? std::vector<FetchResult>{} : fetch_(requests);
  for (const auto& m : wantedListings_) listings_[m].fetched = true;
  for (size_t i = 0; i < who.size(); ++i) {
    Listing& l = listings_[who[i].first];
    const auto& repo = std::get<MavenRepository>(repos_[who[i].second]);
    if (const auto* f = results[i].failure()) {
      // A local repository without metadata is listed from its folders.
      auto listed = listLocalVersions(repo, who[i].first);
      if (listed) {
        l.versions.insert(l.versions.end(), listed->begin(), listed->end());
      } else {
        l.errors.push_back(f->error);
      }
      continue;
    }
    try {
      MavenMetadata md = parseMavenMetadata(platform::readFile(results[i].success()->value));
      l.versions.insert(l.versions.end(), md.versions.begin(), md.versions.end());
      if (!l.release) l.release = md.release;
      if (!l.latest) l.latest = md.latest;
    } catch (const Error& err) {
      l.errors.push_back(requests[i].url + ": " + err.message().value_or(""));
    }
  }
  wantedListings_.clear();
}

void Resolver::fetchPending() {
  fetchPoms();
  fetchListings();
}

void Resolver::fetchSnapshotMetadata(const std::vector<std::string>& keys) {
  std::vector<FetchRequest> requests;
  std::vector<std::string> who;
  for (const auto& key : keys) {
    PomEntry& e = poms_[key];
    if (e.nextRepo >= repos_.size() || e.snapshot) continue;
    const auto* repo = std::get_if<MavenRepository>(&repos_[e.nextRepo]);
    auto [module, version] = splitCoordinates(key);
    if (!repo || !isSnapshotFolder(version)) continue;
    FetchRequest r;
    r.url = snapshotMetadataUrl(*repo, module, version);
    r.options.changing = true;
    r.options.optional = true;
    r.options.authentication = repo->authentication;
    requests.push_back(std::move(r));
    who.push_back(key);
  }
  if (requests.empty()) return;
  std::vector<FetchResult> results = fetch_(requests);
  for (size_t i = 0; i < who.size(); ++i) {
    PomEntry& e = poms_[who[i]];
    e.snapshot.emplace();
    if (const auto* ok = results[i].success()) {
      try {
        *e.snapshot =
            parseSnapshotVersions(platform::readFile(ok->value), splitCoordinates(who[i]).second);
      } catch (const Error&) {
        // Unreadable metadata: the plain "-SNAPSHOT" file names are tried.
      }
    }
  }
}

std::vector<Artifact> Resolver::artifactsOf(const Node& n, const Project& p) const {
  std::vector<Artifact> out;
  if (p.relocation) return out;
  const PomEntry& e = poms_.at(coordinates(p.module, p.version));
  const Repository& repo = repos_[e.repoIndex];
  if (p.ivy) {
    for (const auto& pub : p.publications) {
      if (pub.type != "jar" && pub.type != "bundle") continue;
      bool inConf = pub.confs.empty() ||
                    std::any_of(pub.confs.begin(), pub.confs.end(), [&](const std::string& c) {
                      return c == "*" ||
                             std::find(p.ivyConfigurations.begin(), p.ivyConfigurations.end(), c) !=
                                 p.ivyConfigurations.end();
                    });
      if (!inConf) continue;
      Artifact a{p.module, p.version, pub.classifier, pub.ext, "", false, authOf(e.repoIndex)};
      a.url = ivyArtifactUrl(std::get<IvyRepository>(repo), p.module, p.version, pub);
      out.push_back(std::move(a));
    }
    return out;
  }
  if (n.type == "pom") return out;
  Artifact a{p.module, p.version, n.classifier, "jar", "", false, authOf(e.repoIndex)};
  static const std::set<std::string> kJarTypes = {
      "jar", "bundle", "test-jar", "maven-plugin", "ejb", "eclipse-plugin", "orbit", "hk2-jar"};
  if (!kJarTypes.count(n.type)) a.extension = n.type;
  // A pom-packaged module may still ship a jar; its absence is fine.
  a.optional = p.packaging == "pom" && n.type == "jar" && n.classifier.empty();
  std::string fileVersion =
      e.snapshot ? snapshotFileVersion(*e.snapshot, p.version, a.extension, a.classifier) : "";
  a.url = artifactUrl(std::get<MavenRepository>(repo), p.module, p.version, a.classifier,
                      a.extension, fileVersion);
  out.push_back(std::move(a));
  return out;
}

Resolution Resolver::run(const std::vector<Dependency>& roots) {
  for (int iteration = 0; iteration < 1000; ++iteration) {
    size_t keysBefore = declaredKeys_.size();
    Walk w = walk(roots);
    std::map<Module, std::string> next;
    std::vector<std::string> errors = w.errors;
    for (const auto& [module, texts] : w.constraints) {
      std::vector<VersionConstraint> cs;
      for (const auto& t : texts) cs.push_back(VersionConstraint::parse(t));
      Reconciled r = reconcile(cs);
      if (r.conflict) {
        errors.push_back("Conflicting dependencies: " + module.toString() + " wanted at " +
                         *r.conflict);
      } else if (r.version) {
        next[module] = *r.version;
      } else {
        Listing& l = listings_[module];
        if (!l.fetched) {
          wantedListings_.insert(module);
          continue;
        }
        auto picked = pickFromListing(r.needsListing, l.versions, l.release, l.latest);
        if (picked) {
          next[module] = *picked;
        } else {
          std::string all;
          for (const auto& c : cs) all += (all.empty() ? "" : ", ") + c.text;
          std::string text = "No version available for " + module.toString() + " in " + all;
          for (const auto& e : l.errors) text += "\n  " + e;
          errors.push_back(text);
        }
      }
    }
    bool pending = !wantedPoms_.empty() || !wantedListings_.empty();
    bool stable = next == chosen_;
    chosen_ = std::move(next);
    if (pending) {
      fetchPending();
      continue;
    }
    // Newly met dependencies can make management relevant that this walk left out.
    if (!stable || declaredKeys_.size() != keysBefore) continue;
    if (!errors.empty()) {
      std::string text;
      for (const auto& e : errors) text += (text.empty() ? "" : "\n") + e;
      throw ResolutionError(text);
    }
    Resolution res;
    std::set<Module> seenModules;
    std::set<std::string> seenArtifacts;
    for (const auto& [node, project] : w.order) {
      if (seenModules.insert(node.module).second) {
        res.modules.emplace_back(node.module, project->version);
      }
      for (auto& a : artifactsOf(node, *project)) {
        if (seenArtifacts.insert(a.url).second) res.artifacts.push_back(std::move(a));
      }
    }
    return res;
  }
  throw ResolutionError(std::string("Resolution did not settle (versions keep changing)"));
}

}  // namespace

Resolution resolveGraph(const BatchFetch& fetch, const std::vector<Dependency>& roots,
                        const std::vector<Repository>& repositories, const ResolveParams& params) {
  Resolver r(fetch, repositories, params);
  return r.run(roots);
}

}  // namespace vorn::resolver::maven
