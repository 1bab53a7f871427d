/*
 * Resolves a dependency graph by repeated passes. In each, walk collects the version constraints
 * of the modules it reaches and chooseVersions turns them into chosen_, which decides what the
 * next walk can expand. Lookups do not block: a POM or listing not yet asked for goes into
 * wantedPoms_ or wantedListings_, and fetchPending downloads it between passes. Management travels
 * down the graph as ids of interned override sets. A walk becomes the result only when nothing was
 * pending and neither chosen_ nor declaredKeys_ changed.
 */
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
#include "resolver/maven/ResolverState.hpp"
#include "resolver/maven/VersionConstraint.hpp"

namespace vorn::resolver::maven {
namespace graph {

// Does not wait: an unrequested POM is queued and nullptr returned, so a later walk asks again. A
// descriptor that was found but holds no POM, such as an ivy.xml, is reported as missing.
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

// Caches successes and failures by coordinates, so a finished project is not built again. A
// nullptr is not cached: something was still pending and the next walk must retry.
const Project* Resolver::project(const Module& m, const std::string& v) {
  std::string key = coordinates(m, v);
  if (auto it = projects_.find(key); it != projects_.end()) return &it->second;
  if (auto it = failedProjects_.find(key); it != failedProjects_.end()) throw it->second;
  // A BOM that imports itself, directly or through others, would recurse forever.
  if (!building_.insert(key).second) {
    throw MissingModule{key, {"Cycle in BOM imports through " + key}};
  }
  // Frees the key on every exit, including a pending return; a key left behind would make the next
  // attempt look like a cycle.
  struct Done {
    std::set<std::string>& set;
    std::string key;
    ~Done() { set.erase(key); }
  } done{building_, key};
  try {
    PomEntry& e = poms_[key];
    if (e.state == PomEntry::State::Found && e.ivy) {
      Project p = ivyProject(*e.ivy);
      // The coordinates asked for replace those in the ivy.xml, since artifactsOf finds the
      // PomEntry again by them.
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
    // Stored under this key even when the exception names a parent or imported BOM, so asking for
    // this project again fails at once.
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

// Gives override sets with the same text the same id, which is the set's index in overrides_.
// nodeKey can then compare management by number.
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

// Returns the id of the management in force below p: versions from ancestors win and p's own
// entries fill the gaps. The inherited id comes back when nothing changes, which lets paths
// through different projects share node keys.
int Resolver::mergeOverrides(int inherited, const Project& p) {
  if (p.managed.empty()) return inherited;
  // The versions p declares itself: one other than the managed version keeps that version
  // from reaching below p (its exclusions still do).
  std::unordered_map<std::string, std::vector<const std::string*>> ownVersions;
  for (const auto& d : p.dependencies) {
    if (isFollowedScope(d.scope) && !d.version.empty())
      ownVersions[d.managementKey()].push_back(&d.version);
  }
  Overrides merged = *overrides_[inherited];
  bool changed = false;
  for (const auto& m : p.managed) {
    if (m.version.empty() && m.exclusions.empty()) continue;
    // Management for the project's own tests or build (test, provided, system) pins nothing
    // that its dependencies bring.
    if (!isFollowedScope(m.scope) || !declaredKeys_.count(m.key)) continue;
    if (!merged.count(m.key)) {
      auto own = ownVersions.find(m.key);
      // Say p declares a key at 1.0 and manages it at 2.0: the entry gets an empty version and
      // passes on only its exclusions, and management further down may still supply a version.
      bool other = own != ownVersions.end() &&
                   std::any_of(own->second.begin(), own->second.end(),
                               [&](const std::string* v) { return *v != m.version; });
      if (other && m.exclusions.empty()) continue;
      merged.emplace(m.key, Override{other ? "" : m.version, sortedUnique(m.exclusions)});
      changed = true;
      continue;
    }
    auto it = merged.find(m.key);
    // The ancestor's version stands; this project's management adds its exclusions.
    Override& o = it->second;
    Override composed{o.version.empty() ? m.version : o.version, o.exclusions};
    composed.exclusions.insert(composed.exclusions.end(), m.exclusions.begin(), m.exclusions.end());
    composed.exclusions = sortedUnique(std::move(composed.exclusions));
    if (composed != o) {
      o = std::move(composed);
      changed = true;
    }
  }
  if (!changed) return inherited;
  return intern(std::move(merged));
}

namespace {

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

// Identifies what a path brings to a module. The constraint is not part of it: chosen_ decides the
// version, so paths that differ only there expand alike.
std::string nodeKey(const Node& n) {
  std::string k = n.module.toString() + "|" + n.type + "|" + n.classifier + "|" +
                  std::to_string(n.overrides) + "|";
  for (const auto& e : n.exclusions) k += e.toString() + ",";
  return k;
}

}  // namespace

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
    // A key counted on fewer paths than reached the module is unmanaged on at least one of them,
    // for example 3 of 5.
    for (const auto& [k, count] : seen.managedBy) {
      if (count < seen.count) unmanagedOnSomePath.insert(k);
    }
    // A module is left out only when every path leaves it out.
    Overrides merged = seen.highest;
    for (const auto& k : unmanagedOnSomePath) merged[k].exclusions.clear();
    n.overrides = intern(std::move(merged));
    std::string all = nodeKey(n);
    // When the merge gives a key already visited, that expansion has been dealt with and the path
    // ends here, which limits how often a much-used module is expanded.
    if (all != own && !visited.insert(all).second) return false;
  }
  auto& same = seen.expanded[{n.type, n.classifier, n.overrides}];
  // An earlier path that excluded {a} covers one excluding {a, b}, but not one excluding nothing,
  // which must be expanded again.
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
  // p's dependencies meet only the management of its ancestors, since p's own is already applied
  // to them; childOverrides takes effect one level further down.
  const Overrides& inherited = *overrides_[n.overrides];
  for (const auto& d : p.dependencies) {
    if (!p.ivy) {
      if (d.scope == "test" || d.scope == "provided" || d.scope == "system" ||
          d.scope == "import" || d.optional) {
        continue;
      }
    }
    if (isExcludedBy(n.exclusions, d.module)) continue;
    Node child;
    child.module = d.module;
    child.type = d.type;
    child.classifier = d.classifier;
    auto o = inherited.find(d.managementKey());
    bool managedVersion = o != inherited.end() && !o->second.version.empty();
    // After paths are merged, some of them would have used the declared version. If management
    // says 2.0 and d says 1.0, both become constraints and reconciliation decides.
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
    child.exclusions = sortedUnique(std::move(child.exclusions));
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
    // joinPaths runs set_intersection and std::includes over the exclusions, and both need sorted
    // input.
    std::sort(n.exclusions.begin(), n.exclusions.end());
    queue.push_back(std::move(n));
  }
  std::unordered_set<std::string> visited;
  std::map<Module, Variants> variants;
  while (!queue.empty()) {
    Node n = std::move(queue.front());
    queue.pop_front();
    // Recorded before the visited check because nodeKey ignores the version: a second path asking
    // for another version must still count in chooseVersions.
    addConstraint(w.constraints[n.module], n.constraint);
    if (!visited.insert(nodeKey(n)).second) continue;
    std::set<std::string> unmanagedOnSomePath;
    if (!joinPaths(variants[n.module], n, visited, unmanagedOnSomePath)) continue;
    // On the first walk chosen_ is empty, so only the roots' constraints are gathered; a module is
    // expanded at the earliest one walk after its version is chosen.
    auto chosen = chosen_.find(n.module);
    if (chosen == chosen_.end()) continue;
    const Project* p = nullptr;
    try {
      p = project(n.module, chosen->second);
    } catch (const MissingModule& missing) {
      // Collected rather than thrown, so one resolution can report several missing modules;
      // repeats of the same text from other paths are dropped.
      std::string text = "Error downloading " + missing.coordinates;
      for (const auto& e : missing.errors) text += "\n  " + e;
      if (std::find(w.errors.begin(), w.errors.end(), text) == w.errors.end()) {
        w.errors.push_back(text);
      }
      continue;
    }
    if (!p) {
      // Lets the coming prefetch skip what all noted paths to this POM exclude.
      noteExclusions(coordinates(n.module, chosen->second), n.exclusions);
      continue;
    }
    w.order.emplace_back(n, p);
    if (p->relocation) {
      // The relocation target inherits the path's exclusions, overrides, type and classifier. The
      // old module stays in w.order, though artifactsOf yields nothing for it.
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

// Reduces each module's constraints to one version. A module that is in conflict, has no matching
// version or awaits its listing gets no entry, so the next walk does not go below it.
std::map<Module, std::string> Resolver::chooseVersions(const Walk& w,
                                                       std::vector<std::string>& errors) {
  std::map<Module, std::string> next;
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
  return next;
}

// Follows the breadth-first order of the walk, so the first visit places a module. A module
// expanded for several classifiers is listed once but can contribute several artifacts, kept apart
// by URL.
Resolution Resolver::resolutionOf(const Walk& w) const {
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

// For a root a:1.0, the first pass chooses 1.0, the second finds its POM unrequested and fetches
// it, and a later one follows its dependencies. Passes that end in a fetch count towards the same
// limit.
Resolution Resolver::run(const std::vector<Dependency>& roots) {
  for (int iteration = 0; iteration < 1000; ++iteration) {
    size_t keysBefore = declaredKeys_.size();
    Walk w = walk(roots);
    std::vector<std::string> errors = w.errors;
    std::map<Module, std::string> next = chooseVersions(w, errors);
    bool pending = !wantedPoms_.empty() || !wantedListings_.empty();
    bool stable = next == chosen_;
    chosen_ = std::move(next);
    // Errors are not raised while downloads are pending, because the walk was incomplete; the next
    // walk starts a fresh list.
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
    return resolutionOf(w);
  }
  throw ResolutionError(std::string("Resolution did not settle (versions keep changing)"));
}

}  // namespace graph

Resolution resolveGraph(const BatchFetch& fetch, const std::vector<Dependency>& roots,
                        const std::vector<Repository>& repositories, const ResolveParams& params) {
  graph::Resolver r(fetch, repositories, params);
  return r.run(roots);
}

}  // namespace vorn::resolver::maven
