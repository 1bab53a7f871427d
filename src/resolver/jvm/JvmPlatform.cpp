#include "resolver/jvm/JvmPlatform.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>

#include "platform/Subprocess.hpp"
#include "shared/Error.hpp"

namespace vorn::resolver::JvmPlatform {

namespace {

utsname machine() {
  utsname u{};
  if (::uname(&u) != 0) u = utsname{};
  return u;
}

std::optional<ProgramRun> runProgram(const std::vector<std::string>& argv) {
  try {
    platform::SpawnRequest job;
    job.argv = argv;
    job.in = platform::Redirect::null();
    job.out = platform::Redirect::pipe();
    job.err = platform::Redirect::sameAsOut();
    auto child = platform::Subprocess::spawn(job);
    auto captured = child.communicate();
    int code = child.wait();
    return ProgramRun{captured.out, code};
  } catch (const Error&) {
    return std::nullopt;  // not installed, or not startable: this clue says nothing
  }
}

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
  if (auto getconf = run({"getconf", "GNU_LIBC_VERSION"}); getconf && getconf->exitCode == 0)
    return false;
  if (auto ldd = run({"ldd", "--version"}); ldd && (ldd->exitCode == 0 || ldd->exitCode == 1) &&
                                            ldd->output.find("musl") != std::string::npos)
    return true;
  auto lib = list("/lib");
  if (anyContains(lib, {"-linux-gnu"})) return false;
  if (anyContains(lib, {"libc.musl-", "ld-musl-"})) return true;
  return false;  // a /usr/sbin "glibc" entry, or no clue at all: glibc either way
}

std::string currentOs() {
  std::string name = machine().sysname;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (name == "linux") {
    static const bool musl = isMusl(runProgram, listFolder);
    return musl ? "linux-musl" : "linux";
  }
  if (name == "darwin") return "darwin";
  if (name.starts_with("windows") || name.starts_with("mingw") || name.starts_with("cygwin"))
    return "windows";
  return name;
}

std::string currentArch() {
  std::string arch = machine().machine;
  if (arch == "x86_64" || arch == "amd64") return "amd64";
  if (arch == "aarch64" || arch == "arm64") return "arm64";
  if (arch.starts_with("arm")) return "arm";
  return arch;
}

}  // namespace vorn::resolver::JvmPlatform
