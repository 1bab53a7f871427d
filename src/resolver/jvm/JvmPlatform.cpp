#include "resolver/jvm/JvmPlatform.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace vorn::resolver::JvmPlatform {

namespace {

utsname machine() {
  utsname u{};
  if (::uname(&u) != 0) u = utsname{};
  return u;
}

bool muslLibc() {
  std::error_code ec;
  for (const auto& dir : {"/lib", "/usr/lib"})
    for (auto it = std::filesystem::directory_iterator(dir, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
      if (it->path().filename().string().starts_with("ld-musl-")) return true;
  return false;
}

}  // namespace

std::string currentOs() {
  std::string name = machine().sysname;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (name == "linux") return muslLibc() ? "linux-musl" : "linux";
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
