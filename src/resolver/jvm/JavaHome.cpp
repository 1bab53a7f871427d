/*
 * Picks a Java home from the environment or from the JVM cache and records which of the two it
 * was. PATH is searched when JAVA_HOME is missing or empty.
 */
#include "resolver/jvm/JavaHome.hpp"

#include <unistd.h>

#include "shared/Error.hpp"

namespace vorn::resolver::JavaHome {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> javaOnPath(const std::string& path) {
  size_t start = 0;
  // For "/a:/b" start goes 0, 3, 6, and 6 exceeds the size of 5, which ends the loop.
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    start = end + 1;
    if (dir.empty()) continue;
    fs::path candidate = fs::path(dir) / "java";
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) {
      fs::path real = fs::canonical(candidate, ec);
      // A link /usr/bin/java to /opt/jdk/bin/java gives /opt/jdk. A java whose real folder is not
      // "bin" is passed over.
      if (!ec && real.parent_path().filename() == "bin") return real.parent_path().parent_path();
    }
  }
  return std::nullopt;
}

}  // namespace

Found getWithIsSystem(JvmCache& cache, const std::string& id, const EnvMap& env) {
  if (id != kSystemJvmId) return {cache.get(id), false};
  if (const std::string* home = env.find("JAVA_HOME"); home && !home->empty())
    return {fs::path(*home), true};
  if (const std::string* path = env.find("PATH"))
    if (auto home = javaOnPath(*path)) return {*home, true};
  throw RuntimeError("No system JVM found");
}

}  // namespace vorn::resolver::JavaHome
