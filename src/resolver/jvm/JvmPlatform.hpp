// The OS and CPU architecture names under which the JVM index files runtimes.
#pragma once

#include <string>

namespace vorn::resolver::JvmPlatform {

// "linux" ("linux-musl" where the C library is musl), "darwin" or "windows".
std::string currentOs();
// "amd64" (x86_64), "arm64" (aarch64), "arm", else the machine's own name.
std::string currentArch();

}  // namespace vorn::resolver::JvmPlatform
