// The Java home of a runtime chosen by JVM id, provisioned through the resolver (JVM index,
// download cache, archive cache) and remembered in the "java-home" cache file.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "resolver/cache/CacheLogger.hpp"
#include "resolver/jvm/JvmChannel.hpp"
#include "shared/AbsolutePath.hpp"
#include "shared/EnvMap.hpp"

namespace vorn::CoursierClient {

// Where the provisioning reads its settings from: the process environment, the public index
// file and this machine by default; tests pass their own.
struct JavaHomeContext {
  EnvMap env;  // cache locations, COURSIER_* settings, HOME
  std::string gitHubIndexUrl = resolver::kDefaultJvmIndexUrl;
  std::optional<std::string> os, arch;  // this machine's when absent
  // The progress display; the refresh logger of env's default settings when null.
  std::shared_ptr<resolver::CacheLogger> logger;
  static JavaHomeContext fromProcess();
};

// "<jvmId>:<indexVersion>:" followed by the repositories sorted and joined by ":".
std::string javaHomeKey(const std::string& jvmId, const std::string& indexVersion,
                        const std::vector<std::string>& repositories);

// The Java home for jvmId, from the "java-home" file of cacheDir(outDir) when it holds a folder
// under the same key; else provisioned and written there. An absent index version is
// Versions.coursierJvmIndexVersion. Throws RuntimeError "Invalid repository string: ..." for a
// bad repository and the resolver's errors unchanged; nothing is written then.
AbsolutePath resolveJavaHome(const std::string& jvmId,
                             const std::optional<std::string>& jvmIndexVersion,
                             const std::string& outDir,
                             const std::vector<std::string>& repositories);
AbsolutePath resolveJavaHome(const std::string& jvmId,
                             const std::optional<std::string>& jvmIndexVersion,
                             const std::string& outDir,
                             const std::vector<std::string>& repositories,
                             const JavaHomeContext& context);

// The provisioning behind resolveJavaHome (no cache file); repositories in the caller's order.
AbsolutePath computeJavaHome(const std::string& jvmId, const std::string& jvmIndexVersion,
                             const std::vector<std::string>& repositories,
                             const JavaHomeContext& context);

}  // namespace vorn::CoursierClient
