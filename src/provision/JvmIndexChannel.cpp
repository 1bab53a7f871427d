/*
 * Picks the index source by exact comparison: "github" selects the URL, while "GitHub" would be
 * taken as a module version.
 */
#include "provision/JvmIndexChannel.hpp"

#include "provision/Jvm.hpp"

namespace vorn::Jvm {

resolver::JvmChannel jvmIndexChannel(const std::string& version,
                                     const std::string& gitHubIndexUrl) {
  if (version == gitHubJvmIndexVersion()) return resolver::JvmChannel::url(gitHubIndexUrl);
  return resolver::JvmChannel::centralModule(version);
}

}  // namespace vorn::Jvm
