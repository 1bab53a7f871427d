// Constants of the Java runtime choice.
#pragma once

#include <string>
#include <vector>

namespace vorn::Jvm {

// "--sun-misc-unsafe-memory-access=allow", "--enable-native-access=ALL-UNNAMED": the options
// added for a Java runtime of major version 23 or later.
const std::vector<std::string>& jdk23PlusFlags();

// "github": the JVM index version that selects the index file instead of the index module.
const std::string& gitHubJvmIndexVersion();

}  // namespace vorn::Jvm
