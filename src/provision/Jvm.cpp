/*
 * Each function returns a reference to a local static, built thread-safely on the first call, so
 * callers need no copy.
 */
#include "provision/Jvm.hpp"

namespace vorn::Jvm {

const std::vector<std::string>& jdk23PlusFlags() {
  static const std::vector<std::string> flags = {"--sun-misc-unsafe-memory-access=allow",
                                                 "--enable-native-access=ALL-UNNAMED"};
  return flags;
}

const std::string& gitHubJvmIndexVersion() {
  static const std::string version = "github";
  return version;
}

}  // namespace vorn::Jvm
