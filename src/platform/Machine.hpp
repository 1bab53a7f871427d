// The running machine as the kernel names it (one uname per process); each naming scheme that
// callers need is a pure mapping over these texts.
#pragma once

#include <string>

namespace vorn::platform {

struct MachineName {
  std::string system;   // uname's sysname: "Linux", "Darwin", "FreeBSD"
  std::string machine;  // uname's machine: "x86_64", "aarch64", "armv7l"
};

// Read once, on the first call; empty texts when uname fails.
const MachineName& machineName();

}  // namespace vorn::platform
