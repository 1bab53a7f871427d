// The Java home for a JVM id: the machine's own runtime for "system", else the runtime that the
// JVM cache finds in the index and unpacks.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "resolver/jvm/JvmCache.hpp"
#include "shared/EnvMap.hpp"

namespace vorn::resolver::JavaHome {

// The JVM id that names the machine's own runtime rather than one from the index.
inline constexpr std::string_view kSystemJvmId = "system";

struct Found {
  std::filesystem::path home;
  bool isSystem = false;  // the machine's own runtime, not one of the cache
};

// "system": JAVA_HOME of env when set, else the folder above "bin" of the first executable
// "java" on env's PATH (links followed); throws RuntimeError "No system JVM found" without
// either. Any other id: cache.get(id) and its errors.
Found getWithIsSystem(JvmCache& cache, const std::string& id, const EnvMap& env);

}  // namespace vorn::resolver::JavaHome
