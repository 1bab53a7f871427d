// The running machine as the kernel names it (one uname per process), and each naming scheme
// that callers need as a pure mapping over those texts, so that the schemes can be tested
// against any machine.
#pragma once

#include <string>

namespace vorn::platform {

struct MachineName {
  std::string system;   // uname's sysname: "Linux", "Darwin", "FreeBSD"
  std::string machine;  // uname's machine: "x86_64", "aarch64", "armv7l"
  std::string release;  // uname's release: "6.1.0-13-amd64"
};

// Read once, on the first call; empty texts when uname fails.
const MachineName& machineName();

namespace MachineNaming {

// The Java runtime's os.name: the system name as it is ("Linux" when uname failed).
std::string javaOsName(const MachineName& m);
// The Java runtime's os.arch: "amd64" for x86_64, "x86" for i386 to i686, else the machine.
std::string javaOsArch(const MachineName& m);

// The facts Maven profiles are activated by (the lower-case forms Maven compares).
struct MavenOs {
  std::string name;     // "linux", "mac os x"; empty for other systems
  std::string family;   // "unix", "mac"; empty for other systems
  std::string arch;     // "amd64", "aarch64", else the machine
  std::string version;  // the release
};
// Empty texts when uname failed (the caller keeps its defaults then).
MavenOs mavenOs(const MachineName& m);

// The JVM index's OS: "linux" ("linux-musl" when `musl`), "darwin", "windows" (also for MinGW
// and Cygwin), else the lower-cased system name.
std::string jvmIndexOs(const MachineName& m, bool musl);
// The JVM index's architecture: "amd64", "arm64", "arm" (any other arm), else the machine.
std::string jvmIndexArch(const MachineName& m);

}  // namespace MachineNaming
}  // namespace vorn::platform
