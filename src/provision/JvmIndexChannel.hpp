// The channel through which the JVM index is loaded, chosen by the JVM index version.
#pragma once

#include <string>

#include "resolver/jvm/JvmChannel.hpp"

namespace vorn::Jvm {

// Jvm::gitHubJvmIndexVersion() ("github"): the index file at gitHubIndexUrl (the public file
// by default); any other text: the platform's index module at that text taken as a version
// constraint. Never throws.
resolver::JvmChannel jvmIndexChannel(
    const std::string& version, const std::string& gitHubIndexUrl = resolver::kDefaultJvmIndexUrl);

}  // namespace vorn::Jvm
