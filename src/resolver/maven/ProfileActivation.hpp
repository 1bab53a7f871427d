// Which profiles of a POM apply to one resolution: their activation conditions (a property, the
// operating system, the JDK version) read against the resolution's parameters.
#pragma once

#include <vector>

#include "resolver/Resolve.hpp"
#include "resolver/maven/Pom.hpp"

namespace vorn::resolver::maven {

// The profiles of `pom` whose conditions all hold; when none does, those marked activeByDefault.
std::vector<const Profile*> activeProfiles(const Pom& pom, const ResolveParams& params);

}  // namespace vorn::resolver::maven
