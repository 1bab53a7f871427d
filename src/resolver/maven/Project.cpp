#include "resolver/maven/Project.hpp"

#include <algorithm>
#include <cctype>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "resolver/maven/ProfileActivation.hpp"
#include "resolver/maven/PropertyInterpolator.hpp"
#include "shared/Text.hpp"

namespace vorn::resolver::maven {
namespace {

std::vector<Module> exclusionsOf(const std::vector<PomExclusion>& ex,
                                 PropertyInterpolator& expand) {
  std::vector<Module> out;
  for (const auto& e : ex) {
    std::string g = expand(e.groupId), a = expand(e.artifactId);
    out.push_back({g.empty() ? "*" : g, a.empty() ? "*" : a});
  }
  return out;
}

ProjectDependency toDependency(const PomDependency& d, PropertyInterpolator& expand) {
  ProjectDependency out;
  out.module = {expand(d.groupId), expand(d.artifactId)};
  out.version = expand(d.version);
  std::string type = expand(d.type);
  out.type = type.empty() ? "jar" : type;
  out.classifier = expand(d.classifier);
  if (out.type == "test-jar" && out.classifier.empty()) out.classifier = "tests";
  out.scope = expand(d.scope);
  out.optional = expand(d.optional) == "true";
  out.exclusions = exclusionsOf(d.exclusions, expand);
  return out;
}

// The properties one level of the parent chain sees: its ancestors', its own, its active
// profiles', then the built-ins naming it.
PropMap levelProperties(PropMap inherited, const Pom& pom, const Module& module,
                        const std::string& version) {
  std::string groupId = !pom.groupId.empty() ? pom.groupId
                        : pom.parent         ? pom.parent->groupId
                                             : module.organization;
  std::string ver = !pom.version.empty() ? pom.version : pom.parent ? pom.parent->version : version;
  // Built-ins win over user properties of the same name.
  auto builtin = [&](const std::string& name, const std::string& value) {
    inherited["project." + name] = value;
    inherited["pom." + name] = value;
    inherited[name] = value;
  };
  builtin("groupId", groupId);
  builtin("artifactId", pom.artifactId.empty() ? module.name : pom.artifactId);
  builtin("version", ver);
  builtin("packaging", pom.packaging.empty() ? "jar" : pom.packaging);
  if (pom.parent) {
    for (const char* prefix : {"project.parent.", "parent."}) {
      inherited[std::string(prefix) + "groupId"] = pom.parent->groupId;
      inherited[std::string(prefix) + "artifactId"] = pom.parent->artifactId;
      inherited[std::string(prefix) + "version"] = pom.parent->version;
    }
  }
  return inherited;
}

// One level's dependencies: its own, then each active profile's, a later group replacing the
// entries of an earlier one with the same management key (a profile's declaration wins over the
// POM's). Within one group a key declared twice is kept twice, and resolution takes the higher.
std::vector<const PomDependency*> levelDependencies(
    const Pom& pom, const std::vector<const Profile*>& profiles,
    const std::function<std::string(const PomDependency&)>& keyOf) {
  std::vector<std::vector<const PomDependency*>> groups(1);
  for (const auto& d : pom.dependencies) groups[0].push_back(&d);
  for (const Profile* p : profiles) {
    groups.emplace_back();
    for (const auto& d : p->dependencies) groups.back().push_back(&d);
  }
  // The group that keeps each key: the last one declaring it.
  std::unordered_map<std::string, size_t> owner;
  std::vector<std::vector<std::string>> keys(groups.size());
  for (size_t g = 0; g < groups.size(); ++g) {
    for (const PomDependency* d : groups[g]) {
      keys[g].push_back(keyOf(*d));
      owner[keys[g].back()] = g;
    }
  }
  std::vector<const PomDependency*> out;
  std::unordered_set<std::string> placed;
  auto place = [&](const std::string& key) {
    if (!placed.insert(key).second) return;
    size_t g = owner.at(key);
    for (size_t i = 0; i < groups[g].size(); ++i) {
      if (keys[g][i] == key) out.push_back(groups[g][i]);
    }
  };
  // A replaced declaration keeps its place.
  for (size_t g = 0; g < groups.size(); ++g) {
    for (const auto& key : keys[g]) place(key);
  }
  return out;
}

struct Managed {
  std::string version, scope;
  std::optional<bool> optional;
  std::vector<Module> exclusions;
};

std::string missingModuleText(const std::string& coordinates,
                              const std::vector<std::string>& errors) {
  std::string text = "Error downloading " + coordinates;
  for (const auto& e : errors) text += "\n  " + e;
  return text;
}

// A POM and its ancestors, child first: each with the coordinates it was asked by and its
// active profiles.
struct Chain {
  std::vector<const Pom*> poms;
  std::vector<std::pair<Module, std::string>> names;
  std::vector<std::vector<const Profile*>> profiles;
};

// The chain of module's POM, or nullopt while one of them is still being downloaded. A parent
// met again ends it.
std::optional<Chain> parentChain(const Module& module, const std::string& version,
                                 const RawPomLookup& raw, const ResolveParams& params) {
  Chain chain;
  const Pom* pom = raw(module, version);
  if (!pom) return std::nullopt;
  chain.poms.push_back(pom);
  std::unordered_set<std::string> seen{module.toString() + ":" + version};
  chain.names.push_back({module, version});
  while (chain.poms.back()->parent) {
    const PomCoordinates& p = *chain.poms.back()->parent;
    if (!seen.insert(p.groupId + ":" + p.artifactId + ":" + p.version).second) break;
    const Pom* parent = raw({p.groupId, p.artifactId}, p.version);
    if (!parent) return std::nullopt;
    chain.poms.push_back(parent);
    chain.names.push_back({{p.groupId, p.artifactId}, p.version});
  }
  for (const Pom* level : chain.poms) chain.profiles.push_back(activeProfiles(*level, params));
  return chain;
}

// Properties per level, the eldest first so that each descendant overrides. A level's BOM
// imports are read with its own properties and its ancestors' (a child's value of a property
// does not change what a parent imports); everything else with the child's.
std::vector<PropMap> chainProperties(const Chain& chain) {
  std::vector<PropMap> levelProps(chain.poms.size());
  PropMap acc;
  for (size_t i = chain.poms.size(); i-- > 0;) {
    for (const auto& [k, v] : chain.poms[i]->properties) acc[k] = v;
    for (const Profile* p : chain.profiles[i]) {
      for (const auto& [k, v] : p->properties) acc[k] = v;
    }
    levelProps[i] =
        levelProperties(acc, *chain.poms[i], chain.names[i].first, chain.names[i].second);
  }
  return levelProps;
}

// The effective dependency management by key, in the order keys were first met.
struct Management {
  std::unordered_map<std::string, Managed> byKey;
  std::vector<std::string> order;

  // The first entry of a key sets what it gives; a later one (an import, a parent) fills what
  // it leaves empty and adds its exclusions.
  void add(const std::string& key, Managed m) {
    auto [it, fresh] = byKey.emplace(key, m);
    if (fresh) {
      order.push_back(key);
      return;
    }
    Managed& first = it->second;
    if (first.version.empty()) first.version = m.version;
    if (first.scope.empty()) first.scope = m.scope;
    if (m.optional.value_or(false)) first.optional = true;
    for (auto& e : m.exclusions) {
      if (std::find(first.exclusions.begin(), first.exclusions.end(), e) == first.exclusions.end())
        first.exclusions.push_back(std::move(e));
    }
  }
};

// Per level its own entries, then its imports, then the parent's; nullopt while an imported
// BOM is still pending.
std::optional<Management> chainManagement(const Chain& chain,
                                          std::vector<PropertyInterpolator>& levelExpand,
                                          const ProjectLookup& bom) {
  PropertyInterpolator& expand = levelExpand.front();
  Management managed;
  bool pending = false;
  for (size_t i = 0; i < chain.poms.size(); ++i) {
    std::vector<const PomDependency*> entries;
    for (const auto& d : chain.poms[i]->dependencyManagement) entries.push_back(&d);
    for (const Profile* p : chain.profiles[i]) {
      for (const auto& d : p->dependencyManagement) entries.push_back(&d);
    }
    std::vector<ProjectDependency> imports;
    for (const PomDependency* e : entries) {
      if (levelExpand[i](e->scope) == "import") {
        imports.push_back(toDependency(*e, levelExpand[i]));
        continue;
      }
      ProjectDependency d = toDependency(*e, expand);
      managed.add(
          d.managementKey(),
          {d.version, d.scope, e->optional.empty() ? std::nullopt : std::optional<bool>(d.optional),
           d.exclusions});
    }
    for (const auto& imp : imports) {
      const Project* b = bom(imp.module, imp.version);
      if (!b) {
        pending = true;
        continue;
      }
      for (const auto& e : b->managed)
        managed.add(e.key, {e.version, e.scope, e.optional, e.exclusions});
    }
  }
  if (pending) return std::nullopt;
  return managed;
}

// The child's dependencies first, then each ancestor's whose key no descendant declares, each
// with what the management fills in.
std::vector<ProjectDependency> chainDependencies(const Chain& chain, PropertyInterpolator& expand,
                                                 const Management& managed) {
  std::vector<ProjectDependency> out;
  std::unordered_set<std::string> declared;
  auto keyOf = [&](const PomDependency& d) { return toDependency(d, expand).managementKey(); };
  for (size_t i = 0; i < chain.poms.size(); ++i) {
    std::vector<ProjectDependency> level;
    for (const PomDependency* raw : levelDependencies(*chain.poms[i], chain.profiles[i], keyOf)) {
      ProjectDependency d = toDependency(*raw, expand);
      if (declared.count(d.managementKey())) continue;
      auto it = managed.byKey.find(d.managementKey());
      if (it != managed.byKey.end()) {
        const Managed& m = it->second;
        if (d.version.empty()) d.version = m.version;
        if (d.scope.empty()) d.scope = m.scope;
        if (raw->optional.empty() && m.optional) d.optional = *m.optional;
        d.exclusions.insert(d.exclusions.end(), m.exclusions.begin(), m.exclusions.end());
      }
      level.push_back(std::move(d));
    }
    for (auto& d : level) {
      declared.insert(d.managementKey());
      out.push_back(std::move(d));
    }
  }
  return out;
}

// Where the POM says the module moved to, unless that is the module itself.
std::optional<std::pair<Module, std::string>> relocationOf(const Pom& self,
                                                           PropertyInterpolator& expand,
                                                           const Module& module,
                                                           const std::string& version) {
  if (!self.relocation) return std::nullopt;
  const PomCoordinates& r = *self.relocation;
  std::string g = expand(r.groupId), a = expand(r.artifactId), v = expand(r.version);
  Module target{g.empty() ? module.organization : g, a.empty() ? module.name : a};
  std::string targetVersion = v.empty() ? version : v;
  if (target == module && targetVersion == version) return std::nullopt;
  return std::make_pair(target, targetVersion);
}

}  // namespace

MissingModule::MissingModule(std::string coordinates_, std::vector<std::string> errors_)
    : RuntimeError(missingModuleText(coordinates_, errors_)),
      coordinates(std::move(coordinates_)),
      errors(std::move(errors_)) {}

std::string ProjectDependency::managementKey() const {
  return module.organization + ":" + module.name + ":" + type + ":" + classifier;
}

std::optional<Project> effectiveProject(const Module& module, const std::string& version,
                                        const RawPomLookup& raw, const ProjectLookup& bom,
                                        const ResolveParams& params) {
  std::optional<Chain> chain = parentChain(module, version, raw, params);
  if (!chain) return std::nullopt;
  const std::vector<PropMap> levelProps = chainProperties(*chain);
  size_t budget = PropertyInterpolator::kBudget;
  std::vector<PropertyInterpolator> levelExpand;
  levelExpand.reserve(levelProps.size());
  for (const auto& props : levelProps) levelExpand.emplace_back(props, budget);
  PropertyInterpolator& expand = levelExpand.front();
  const Pom& self = *chain->poms.front();

  Project out;
  out.module = module;
  out.version = version;
  out.packaging = expand(self.packaging.empty() ? "jar" : self.packaging);
  std::optional<Management> managed = chainManagement(*chain, levelExpand, bom);
  if (!managed) return std::nullopt;
  for (const auto& key : managed->order) {
    const Managed& m = managed->byKey.at(key);
    if (!m.version.empty()) out.managedVersions.emplace_back(key, m.version);
    out.managed.push_back({key, m.version, m.scope, m.optional, m.exclusions});
  }
  out.dependencies = chainDependencies(*chain, expand, *managed);
  out.relocation = relocationOf(self, expand, module, version);
  return out;
}

Project ivyProject(const IvyModule& ivy) {
  Project out;
  out.module = {ivy.organisation, ivy.module};
  out.version = ivy.revision;
  out.ivy = true;
  std::vector<std::string> wanted;
  for (const char* c : {"default", "compile", "runtime"}) {
    bool exists = std::any_of(ivy.configurations.begin(), ivy.configurations.end(),
                              [&](const IvyConfiguration& x) { return x.name == c; });
    if (exists || ivy.configurations.empty()) wanted.push_back(c);
  }
  out.ivyConfigurations = ivy.closure(wanted);
  out.publications = ivy.publications;
  for (const auto& d : ivy.dependencies) {
    if (mappedConfigurations(d.conf, out.ivyConfigurations).empty()) continue;
    ProjectDependency pd;
    pd.module = {d.org, d.name};
    pd.version = d.rev;
    pd.ivyConf = d.conf.empty() ? "default" : d.conf;
    for (const auto& [o, m] : d.excludes) pd.exclusions.push_back({o, m});
    out.dependencies.push_back(std::move(pd));
  }
  return out;
}

}  // namespace vorn::resolver::maven
