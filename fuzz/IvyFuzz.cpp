// ivy.xml descriptors: the reader, the configuration closure, the project built from them and
// each dependency's configuration mapping.
#include <string>

#include "FuzzSupport.hpp"
#include "resolver/maven/Project.hpp"

// Parses the input once and ends the run quietly if the descriptor is refused. Otherwise the one
// parsed module feeds each later step, and an Error of the family from one step does not keep the
// next from running.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace vorn::resolver::maven;
  const std::string xml = vorn::fuzz::text(data, size);
  IvyModule ivy;
  if (!vorn::fuzz::expectErrorFamily("parseIvyModule", [&] { ivy = parseIvyModule(xml); }))
    return 0;
  std::vector<std::string> names;
  for (const auto& c : ivy.configurations) names.push_back(c.name);
  vorn::fuzz::expectErrorFamily("closure", [&] { (void)ivy.closure(names); });
  vorn::fuzz::expectErrorFamily("ivyProject", [&] { (void)ivyProject(ivy); });
  for (const auto& d : ivy.dependencies) {
    // Three source lists per dependency: one name, two names, and whatever the descriptor
    // declares, an empty list when it declares none.
    for (const std::vector<std::string>& from :
         {std::vector<std::string>{"default"}, std::vector<std::string>{"compile", "runtime"},
          names}) {
      vorn::fuzz::expectErrorFamily("mappedConfigurations",
                                    [&] { (void)mappedConfigurations(d.conf, from); });
    }
  }
  return 0;
}
