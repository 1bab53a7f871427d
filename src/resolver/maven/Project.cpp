#include "resolver/maven/Project.hpp"

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <unordered_set>

#include "resolver/maven/VersionConstraint.hpp"

namespace vorn::resolver::maven {
namespace {

using PropMap = std::unordered_map<std::string, std::string>;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string interpolateMap(const std::string& text, const PropMap& props, int depth = 0) {
  if (text.find("${") == std::string::npos || depth > 10) return text;
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t start = text.find("${", i);
    if (start == std::string::npos) {
      out += text.substr(i);
      break;
    }
    size_t end = text.find('}', start + 2);
    if (end == std::string::npos) {
      out += text.substr(i);
      break;
    }
    out += text.substr(i, start - i);
    std::string name = text.substr(start + 2, end - start - 2);
    auto it = props.find(name);
    if (it != props.end()) {
      out += interpolateMap(it->second, props, depth + 1);
    } else {
      out += text.substr(start, end - start + 1);
    }
    i = end + 1;
  }
  return out;
}

// A condition value with an optional leading "!".
bool matches(const std::optional<std::string>& wanted, const std::string& actual) {
  if (!wanted) return true;
  std::string w = lower(*wanted);
  bool negate = !w.empty() && w[0] == '!';
  if (negate) w = w.substr(1);
  return (w == lower(actual)) != negate;
}

bool jdkMatches(const std::string& condition, const std::string& jdk) {
  std::string s = condition;
  bool negate = !s.empty() && s[0] == '!';
  if (negate) s = s.substr(1);
  bool ok;
  if (!s.empty() && (s[0] == '[' || s[0] == '(')) {
    VersionConstraint c = VersionConstraint::parse(s);
    ok = c.kind == VersionConstraint::Kind::Interval && c.accepts(Version(jdk));
  } else {
    // "1.8" matches 1.8 and 1.8.0_292; "17" matches 17.0.2.
    ok = jdk == s || jdk.rfind(s + ".", 0) == 0 || jdk.rfind(s + "_", 0) == 0;
  }
  return ok != negate;
}

bool conditionsHold(const Activation& a, const ResolveParams& params) {
  if (a.property) {
    const auto& [rawName, value] = *a.property;
    bool negate = !rawName.empty() && rawName[0] == '!';
    std::string name = negate ? rawName.substr(1) : rawName;
    auto it = params.properties.find(name);
    if (!value) {
      if ((it != params.properties.end()) == negate) return false;
    } else {
      std::string v = *value;
      bool vneg = !v.empty() && v[0] == '!';
      if (vneg) v = v.substr(1);
      bool eq = it != params.properties.end() && it->second == v;
      if (eq == vneg) return false;
    }
  }
  if (!matches(a.osName, params.osName) || !matches(a.osFamily, params.osFamily) ||
      !matches(a.osArch, params.osArch) || !matches(a.osVersion, params.osVersion)) {
    return false;
  }
  if (a.jdk && !jdkMatches(*a.jdk, params.jdkVersion)) return false;
  return true;
}

// Profiles of one POM that are active: those whose conditions hold; activeByDefault ones only
// when no other profile of the POM is.
std::vector<const Profile*> activeProfiles(const Pom& pom, const ResolveParams& params) {
  std::vector<const Profile*> active, byDefault;
  for (const auto& p : pom.profiles) {
    if (p.activation.hasConditions()) {
      if (conditionsHold(p.activation, params)) active.push_back(&p);
    } else if (p.activation.activeByDefault) {
      byDefault.push_back(&p);
    }
  }
  return active.empty() ? byDefault : active;
}

std::vector<Module> exclusionsOf(const std::vector<PomExclusion>& ex, const PropMap& props) {
  std::vector<Module> out;
  for (const auto& e : ex) {
    std::string g = interpolateMap(e.groupId, props), a = interpolateMap(e.artifactId, props);
    out.push_back({g.empty() ? "*" : g, a.empty() ? "*" : a});
  }
  return out;
}

ProjectDependency toDependency(const PomDependency& d, const PropMap& props) {
  ProjectDependency out;
  out.module = {interpolateMap(d.groupId, props), interpolateMap(d.artifactId, props)};
  out.version = interpolateMap(d.version, props);
  std::string type = interpolateMap(d.type, props);
  out.type = type.empty() ? "jar" : type;
  out.classifier = interpolateMap(d.classifier, props);
  if (out.type == "test-jar" && out.classifier.empty()) out.classifier = "tests";
  out.scope = interpolateMap(d.scope, props);
  out.optional = interpolateMap(d.optional, props) == "true";
  out.exclusions = exclusionsOf(d.exclusions, props);
  return out;
}

struct Managed {
  std::string version, scope;
  std::optional<bool> optional;
  std::vector<Module> exclusions;
};

}  // namespace

std::string ProjectDependency::managementKey() const {
  return module.organization + ":" + module.name + ":" + type + ":" + classifier;
}

std::string interpolate(const std::string& text,
                        const std::vector<std::pair<std::string, std::string>>& props) {
  PropMap m(props.begin(), props.end());
  return interpolateMap(text, m);
}

std::optional<Project> effectiveProject(const Module& module, const std::string& version,
                                        const RawPomLookup& raw, const ProjectLookup& bom,
                                        const ResolveParams& params) {
  // The POM and its ancestors, child first.
  std::vector<const Pom*> chain;
  const Pom* pom = raw(module, version);
  if (!pom) return std::nullopt;
  chain.push_back(pom);
  std::unordered_set<std::string> seen{module.toString() + ":" + version};
  while (chain.back()->parent) {
    const PomCoordinates& p = *chain.back()->parent;
    if (!seen.insert(p.groupId + ":" + p.artifactId + ":" + p.version).second) break;
    const Pom* parent = raw({p.groupId, p.artifactId}, p.version);
    if (!parent) return std::nullopt;
    chain.push_back(parent);
  }

  std::vector<std::vector<const Profile*>> profiles;
  for (const Pom* level : chain) profiles.push_back(activeProfiles(*level, params));

  // Properties: the eldest first, so that each descendant overrides.
  PropMap props;
  for (size_t i = chain.size(); i-- > 0;) {
    for (const auto& [k, v] : chain[i]->properties) props[k] = v;
    for (const Profile* p : profiles[i]) {
      for (const auto& [k, v] : p->properties) props[k] = v;
    }
  }
  const Pom& self = *chain.front();
  std::string groupId = !self.groupId.empty() ? self.groupId
                        : self.parent         ? self.parent->groupId
                                              : module.organization;
  std::string ver = !self.version.empty() ? self.version
                    : self.parent         ? self.parent->version
                                          : version;
  std::string packaging = self.packaging.empty() ? "jar" : self.packaging;
  // Built-ins win over user properties of the same name.
  auto builtin = [&](const std::string& name, const std::string& value) {
    props["project." + name] = value;
    props["pom." + name] = value;
    props[name] = value;
  };
  builtin("groupId", groupId);
  builtin("artifactId", self.artifactId.empty() ? module.name : self.artifactId);
  builtin("version", ver);
  builtin("packaging", packaging);
  if (self.parent) {
    for (const char* prefix : {"project.parent.", "parent."}) {
      props[std::string(prefix) + "groupId"] = self.parent->groupId;
      props[std::string(prefix) + "artifactId"] = self.parent->artifactId;
      props[std::string(prefix) + "version"] = self.parent->version;
    }
  }

  Project out;
  out.module = module;
  out.version = version;
  out.packaging = interpolateMap(packaging, props);

  // Dependency management: per level its own entries, then its imports, then the parent's.
  std::unordered_map<std::string, Managed> managed;
  std::vector<std::string> managedOrder;
  auto addManaged = [&](const std::string& key, Managed m) {
    if (managed.emplace(key, std::move(m)).second) managedOrder.push_back(key);
  };
  bool pending = false;
  for (size_t i = 0; i < chain.size(); ++i) {
    std::vector<const PomDependency*> entries;
    for (const auto& d : chain[i]->dependencyManagement) entries.push_back(&d);
    for (const Profile* p : profiles[i]) {
      for (const auto& d : p->dependencyManagement) entries.push_back(&d);
    }
    std::vector<ProjectDependency> imports;
    for (const PomDependency* e : entries) {
      ProjectDependency d = toDependency(*e, props);
      if (d.scope == "import") {
        imports.push_back(std::move(d));
        continue;
      }
      addManaged(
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
        addManaged(e.key, {e.version, e.scope, e.optional, e.exclusions});
    }
  }
  if (pending) return std::nullopt;
  for (const auto& key : managedOrder) {
    const Managed& m = managed.at(key);
    if (!m.version.empty()) out.managedVersions.emplace_back(key, m.version);
    out.managed.push_back({key, m.version, m.scope, m.optional, m.exclusions});
  }

  // Dependencies: the child's first, then each ancestor's not already declared.
  std::unordered_set<std::string> declared;
  for (size_t i = 0; i < chain.size(); ++i) {
    std::vector<const PomDependency*> deps;
    for (const auto& d : chain[i]->dependencies) deps.push_back(&d);
    for (const Profile* p : profiles[i]) {
      for (const auto& d : p->dependencies) deps.push_back(&d);
    }
    for (const PomDependency* raw_dep : deps) {
      ProjectDependency d = toDependency(*raw_dep, props);
      if (!declared.insert(d.managementKey()).second) continue;
      auto it = managed.find(d.managementKey());
      if (it != managed.end()) {
        const Managed& m = it->second;
        if (d.version.empty()) d.version = m.version;
        if (d.scope.empty()) d.scope = m.scope;
        if (raw_dep->optional.empty() && m.optional) d.optional = *m.optional;
        d.exclusions.insert(d.exclusions.end(), m.exclusions.begin(), m.exclusions.end());
      }
      out.dependencies.push_back(std::move(d));
    }
  }

  if (self.relocation) {
    const PomCoordinates& r = *self.relocation;
    std::string g = interpolateMap(r.groupId, props), a = interpolateMap(r.artifactId, props),
                v = interpolateMap(r.version, props);
    Module target{g.empty() ? module.organization : g, a.empty() ? module.name : a};
    std::string targetVersion = v.empty() ? version : v;
    if (!(target == module && targetVersion == version))
      out.relocation.emplace(target, targetVersion);
  }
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
