/*
 * Derives the OS and architecture names used for index lookups from the machine's name, with a C
 * library check on Linux. That check receives its program runner and folder lister as arguments,
 * so its decision does not depend on how the clues are gathered; currentOs passes it the two
 * helpers defined here.
 */
#include "resolver/jvm/JvmPlatform.hpp"

#include <algorithm>
#include <cctype>

#include "platform/Machine.hpp"
#include "platform/Subprocess.hpp"
#include "shared/Error.hpp"

namespace vorn::resolver::JvmPlatform {

namespace {

std::optional<ProgramRun> runProgram(const std::vector<std::string>& argv) {
  try {
    platform::SpawnRequest job;
    job.argv = argv;
    job.in = platform::Redirect::null();
    job.out = platform::Redirect::pipe();
    // musl's ldd prints its version text to standard error, so both streams are captured together.
    job.err = platform::Redirect::sameAsOut();
    auto child = platform::Subprocess::spawn(job);
    // The output is drained before waiting, since a child facing a full pipe would block and never
    // exit.
    auto captured = child.communicate();
    int code = child.wait();
    return ProgramRun{captured.out, code};
  } catch (const Error&) {
    return std::nullopt;  // not installed, or not startable: this clue says nothing
  }
}

// Errors go to ec and end the loop, leaving the names read so far, or none when the folder cannot
// be opened.
std::vector<std::string> listFolder(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    names.push_back(it->path().filename().string());
  return names;
}

bool anyContains(const std::vector<std::string>& names, std::initializer_list<const char*> parts) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
    return std::any_of(parts.begin(), parts.end(),
                       [&](const char* part) { return name.find(part) != std::string::npos; });
  });
}

}  // namespace

bool isMusl(const RunProgram& run, const ListFolder& list) {
  // A getconf that cannot start or exits with another code proves nothing, and the next clue is
  // asked.
  if (auto getconf = run({"getconf", "GNU_LIBC_VERSION"}); getconf && getconf->exitCode == 0)
    return false;
  // Exit code 1 is accepted because musl's ldd reports it for "--version".
  if (auto ldd = run({"ldd", "--version"}); ldd && (ldd->exitCode == 0 || ldd->exitCode == 1) &&
                                            ldd->output.find("musl") != std::string::npos)
    return true;
  auto lib = list("/lib");
  if (anyContains(lib, {"-linux-gnu"})) return false;
  if (anyContains(lib, {"libc.musl-", "ld-musl-"})) return true;
  return false;  // a /usr/sbin "glibc" entry, or no clue at all: glibc either way
}

std::string currentOs() {
  const platform::MachineName& machine = platform::machineName();
  // Only Linux asks which C library it runs on, and it asks once.
  const bool linux = platform::MachineNaming::jvmIndexOs(machine, false) == "linux";
  // On other systems the && stops before isMusl, so no program is started.
  static const bool musl = linux && isMusl(runProgram, listFolder);
  return platform::MachineNaming::jvmIndexOs(machine, musl);
}

std::string currentArch() { return platform::MachineNaming::jvmIndexArch(platform::machineName()); }

}  // namespace vorn::resolver::JvmPlatform
