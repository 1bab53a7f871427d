/*
 * Checks how the kernel's names for system, machine and release are turned into the names that
 * Java, Maven and the JVM index use. A table pairs each set of kernel names with the expected
 * results, and one loop sends it through all the naming functions. These take the kernel names as
 * an argument, so other systems can be checked on any host. A second test reads the names of the
 * machine it runs on.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Machine.hpp"

namespace vorn::platform {
namespace {

using namespace MachineNaming;

TEST(MachineTest, EachNamingSchemeFromTheKernelNames) {
  struct Case {
    MachineName uname;
    std::string javaName, javaArch;
    std::string mavenName, mavenFamily, mavenArch;
    // The schemes can disagree about one machine: Darwin's arm64 stays arm64 for Java and the
    // index but becomes aarch64 for Maven. Musl changes the index name in the Linux rows only.
    std::string jvmOs, jvmOsMusl, jvmArch;
  };
  // A row: the kernel names and the Java names, then the Maven names and the JVM index names.
  // clang-format off
  const Case cases[] = {
      {{"Linux", "x86_64", "6.1.0"},         "Linux",           "amd64",
       "linux",    "unix", "amd64",   "linux",   "linux-musl", "amd64"},
      {{"Linux", "aarch64", "6.1.0"},        "Linux",           "aarch64",
       "linux",    "unix", "aarch64", "linux",   "linux-musl", "arm64"},
      {{"Linux", "armv7l", "5.10"},          "Linux",           "armv7l",
       "linux",    "unix", "armv7l",  "linux",   "linux-musl", "arm"},
      {{"Linux", "i686", "4.19"},            "Linux",           "x86",
       "linux",    "unix", "i686",    "linux",   "linux-musl", "i686"},
      {{"Linux", "riscv64", "6.6"},          "Linux",           "riscv64",
       "linux",    "unix", "riscv64", "linux",   "linux-musl", "riscv64"},
      {{"Darwin", "arm64", "23.1.0"},        "Darwin",          "arm64",
       "mac os x", "mac",  "aarch64", "darwin",  "darwin",     "arm64"},
      {{"Darwin", "x86_64", "22.0"},         "Darwin",          "amd64",
       "mac os x", "mac",  "amd64",   "darwin",  "darwin",     "amd64"},
      {{"FreeBSD", "amd64", "14.0"},         "FreeBSD",         "amd64",
       "",         "",     "amd64",   "freebsd", "freebsd",    "amd64"},
      {{"MINGW64_NT-10.0", "x86_64", "3.4"}, "MINGW64_NT-10.0", "amd64",
       "",         "",     "amd64",   "windows", "windows",    "amd64"},
      {{"", "", ""},                         "Linux",           "",
       "",         "",     "",        "",        "",           ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uname.system + " " + c.uname.machine);
    EXPECT_EQ(javaOsName(c.uname), c.javaName);
    EXPECT_EQ(javaOsArch(c.uname), c.javaArch);
    const MavenOs maven = mavenOs(c.uname);
    EXPECT_EQ(maven.name, c.mavenName);
    EXPECT_EQ(maven.family, c.mavenFamily);
    EXPECT_EQ(maven.arch, c.mavenArch);
    // The release passes through unchanged, so the table has no column for it.
    EXPECT_EQ(maven.version, c.uname.release);
    EXPECT_EQ(jvmIndexOs(c.uname, false), c.jvmOs);
    EXPECT_EQ(jvmIndexOs(c.uname, true), c.jvmOsMusl);
    EXPECT_EQ(jvmIndexArch(c.uname), c.jvmArch);
  }
}

TEST(MachineTest, ReadsTheRunningKernel) {
  const MachineName& m = machineName();
  EXPECT_FALSE(m.system.empty());
  EXPECT_FALSE(m.machine.empty());
  // Equal addresses show that both calls return the same object.
  EXPECT_EQ(&m, &machineName());
}

}  // namespace
}  // namespace vorn::platform
