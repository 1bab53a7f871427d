// A module version as the resolver uses it: the effective POM (parents merged, properties
// interpolated, profiles applied, dependency management and BOM imports folded in) or the
// equivalent read from an ivy.xml.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "resolver/Resolve.hpp"
#include "resolver/maven/IvyModule.hpp"
#include "resolver/maven/Pom.hpp"
#include "shared/Error.hpp"

namespace vorn::resolver::maven {

struct ProjectDependency {
  Module module;
  std::string version, type = "jar", classifier, scope;
  bool optional = false;
  std::vector<Module> exclusions;
  std::string ivyConf;  // ivy.xml mapping; empty for POM dependencies
  // "org:name:type:classifier": the identity dependency management is keyed by.
  std::string managementKey() const;
};

// One effective dependency-management entry.
struct ManagedDependency {
  std::string key;  // management key
  std::string version, scope;
  std::optional<bool> optional;
  std::vector<Module> exclusions;
};

struct Project {
  Module module;
  std::string version;
  std::string packaging = "jar";
  std::vector<ProjectDependency> dependencies;  // declaration order, management applied
  // Effective managed versions by management key, first entry wins (own, imports, parents).
  std::vector<std::pair<std::string, std::string>> managedVersions;
  // The whole effective management in the same order, for the POMs that import this one.
  std::vector<ManagedDependency> managed;
  std::optional<std::pair<Module, std::string>> relocation;
  bool ivy = false;
  std::vector<IvyPublication> publications;    // ivy only
  std::vector<std::string> ivyConfigurations;  // ivy only: default, compile, runtime closure
};

// Raised when a module a project needs (itself, a parent, an imported BOM) is in no repository.
// The message is "Error downloading <coordinates>" followed by one "\n  <error>" line per error.
class MissingModule : public RuntimeError {
 public:
  MissingModule(std::string coordinates, std::vector<std::string> errors);
  std::string typeName() const override { return "vorn::resolver::maven::MissingModule"; }

  std::string coordinates;  // "org:name:version"
  std::vector<std::string> errors;
};

// Raw POM of a module version: nullptr while not yet downloaded (it is then requested);
// throws MissingModule when no repository has it.
using RawPomLookup = std::function<const Pom*(const Module&, const std::string&)>;
// Effective project of an imported BOM, or nullptr while pending.
using ProjectLookup = std::function<const Project*(const Module&, const std::string&)>;

// The effective project, or nullopt while something it needs is still being downloaded.
// Throws MissingModule and PomError.
std::optional<Project> effectiveProject(const Module& module, const std::string& version,
                                        const RawPomLookup& raw, const ProjectLookup& bom,
                                        const ResolveParams& params);

// The project an ivy.xml describes, following its default, compile and runtime configurations.
Project ivyProject(const IvyModule& ivy);

}  // namespace vorn::resolver::maven
