// The OS and CPU architecture names under which the JVM index files runtimes.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vorn::resolver::JvmPlatform {

// "linux" ("linux-musl" where the C library is musl), "darwin" or "windows".
std::string currentOs();
// "amd64" (x86_64), "arm64" (aarch64), "arm", else the machine's own name.
std::string currentArch();

// What a program printed (standard output and error together) and its exit code.
struct ProgramRun {
  std::string output;
  int exitCode = 0;
};
// Runs a program; nullopt when it cannot be started.
using RunProgram = std::function<std::optional<ProgramRun>(const std::vector<std::string>& argv)>;
// The names in a folder; none when it cannot be listed.
using ListFolder = std::function<std::vector<std::string>(const std::filesystem::path& folder)>;

// Whether the system's C library is musl, decided as coursier does, asking in turn until one
// answers: glibc when "getconf GNU_LIBC_VERSION" succeeds; musl when "ldd --version" (exit 0
// or 1) mentions "musl"; by /lib: glibc for a "-linux-gnu" entry, else musl for "libc.musl-"
// or "ld-musl-" (Debian's musl package puts one beside glibc, hence the order); else not musl.
bool isMusl(const RunProgram& run, const ListFolder& list);

}  // namespace vorn::resolver::JvmPlatform
