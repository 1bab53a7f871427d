#include "resolver/jvm/JavaHome.hpp"

#include "platform/ExecutableSearch.hpp"
#include "shared/Error.hpp"

namespace vorn::resolver::JavaHome {

namespace fs = std::filesystem;

namespace {

// The home of the `java` that exec would run from `path`: the folder above the "bin" that its
// real file stands in.
std::optional<fs::path> javaOnPath(const std::string& path) {
  const auto java = platform::findExecutable("java", path);
  if (!java) return std::nullopt;
  std::error_code ec;
  const fs::path real = fs::canonical(*java, ec);
  if (ec || real.parent_path().filename() != "bin") return std::nullopt;
  return real.parent_path().parent_path();
}

}  // namespace

Found getWithIsSystem(JvmCache& cache, const std::string& id, const EnvMap& env) {
  if (id != kSystemJvmId) return {cache.get(id), false};
  if (const std::string* home = env.findNonEmpty("JAVA_HOME")) return {fs::path(*home), true};
  if (const std::string* path = env.find("PATH"))
    if (auto home = javaOnPath(*path)) return {*home, true};
  throw RuntimeError("No system JVM found");
}

}  // namespace vorn::resolver::JavaHome
