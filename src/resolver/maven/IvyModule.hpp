// An ivy.xml module descriptor: its configurations, published artifacts and dependencies with
// their configuration mappings ("compile->default(compile)").
#pragma once

#include <string>
#include <vector>

namespace vorn::resolver::maven {

struct IvyConfiguration {
  std::string name;
  std::vector<std::string> extends;
};

struct IvyPublication {
  std::string name, type, ext, classifier;
  std::vector<std::string> confs;  // empty: every configuration
};

struct IvyDependency {
  std::string org, name, rev;
  std::string conf;  // the raw mapping, "" meaning "default->default"
  bool transitive = true;
  std::vector<std::pair<std::string, std::string>> excludes;  // (org, module)
};

struct IvyModule {
  std::string organisation, module, revision;
  std::vector<IvyConfiguration> configurations;
  std::vector<IvyPublication> publications;
  std::vector<IvyDependency> dependencies;

  // The configurations reached from names through "extends", names included.
  std::vector<std::string> closure(const std::vector<std::string>& names) const;
};

// Parses ivy.xml. Throws maven::PomError ("Error parsing ivy.xml: ...").
IvyModule parseIvyModule(const std::string& xml);

// The configurations of the dependency asked by a mapping for the given configurations of
// the depending module: "compile->default(compile);test->test" for {"compile"} gives
// {"default(compile)"}; "*" on the left matches any; no "->" maps a name to itself.
std::vector<std::string> mappedConfigurations(const std::string& mapping,
                                              const std::vector<std::string>& fromConfs);

}  // namespace vorn::resolver::maven
