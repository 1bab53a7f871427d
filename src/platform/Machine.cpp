/*
 * Reads the machine's identity once and translates it into the names that different consumers
 * expect. The mappings depend only on their arguments, and names they do not recognize mostly pass
 * through. The schemes disagree on purpose: aarch64 stays aarch64 for Java and Maven but becomes
 * arm64 for the JVM index.
 */
#include "platform/Machine.hpp"

#include <sys/utsname.h>

#include "shared/Text.hpp"

namespace vorn::platform {

const MachineName& machineName() {
  // A failed uname is kept as well: the empty texts stay for the life of the process.
  static const MachineName name = [] {
    struct utsname u {};
    if (::uname(&u) != 0) return MachineName{};
    return MachineName{u.sysname, u.machine, u.release};
  }();
  return name;
}

namespace MachineNaming {

std::string javaOsName(const MachineName& m) { return m.system.empty() ? "Linux" : m.system; }

std::string javaOsArch(const MachineName& m) {
  // The names a Java runtime reports, so properties read the same on both sides of the wire.
  const std::string& machine = m.machine;
  if (machine == "x86_64") return "amd64";
  if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686") {
    return "x86";
  }
  return machine;
}

MavenOs mavenOs(const MachineName& m) {
  MavenOs os;
  // For other systems name and family stay empty, while arch and version are still filled in.
  if (m.system == "Darwin") {
    os.name = "mac os x";
    os.family = "mac";
  } else if (m.system == "Linux") {
    os.name = "linux";
    os.family = "unix";
  }
  if (m.machine == "x86_64") {
    os.arch = "amd64";
  } else if (m.machine == "aarch64" || m.machine == "arm64") {
    os.arch = "aarch64";
  } else {
    os.arch = m.machine;
  }
  os.version = m.release;
  return os;
}

std::string jvmIndexOs(const MachineName& m, bool musl) {
  const std::string name = Text::toLowerAscii(m.system);
  if (name == "linux") return musl ? "linux-musl" : "linux";
  if (name == "darwin") return "darwin";
  // Prefixes, because these names carry a suffix: "MINGW64_NT-10.0" is lower-cased first and then
  // gives "windows".
  if (name.starts_with("windows") || name.starts_with("mingw") || name.starts_with("cygwin")) {
    return "windows";
  }
  return name;
}

std::string jvmIndexArch(const MachineName& m) {
  const std::string& arch = m.machine;
  if (arch == "x86_64" || arch == "amd64") return "amd64";
  if (arch == "aarch64" || arch == "arm64") return "arm64";
  // Must follow the arm64 test, which shares the prefix; "armv7l" gives "arm".
  if (arch.starts_with("arm")) return "arm";
  return arch;
}

}  // namespace MachineNaming
}  // namespace vorn::platform
