/*
 * Turns a JVM id into the folder of a Java runtime and remembers that folder in the "java-home"
 * cache file. resolveJavaHome settles the index version, builds the key and leaves the lookup to
 * cached; on a miss computeJavaHome opens a resolver session, loads the JVM index and obtains the
 * runtime through the archive cache. An exception on that path reaches the caller before anything
 * is stored.
 */
#include "provision/CoursierJavaHome.hpp"

#include <algorithm>
#include <filesystem>

#include "launcher/BuildInfo.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ProcessEnvironment.hpp"
#include "provision/CoursierClient.hpp"
#include "provision/JvmIndexChannel.hpp"
#include "provision/ResolverSession.hpp"
#include "resolver/cache/FileCache.hpp"
#include "resolver/jvm/ArchiveCache.hpp"
#include "resolver/jvm/JavaHome.hpp"
#include "resolver/jvm/JvmCache.hpp"
#include "resolver/jvm/JvmIndex.hpp"
#include "resolver/jvm/JvmPlatform.hpp"
#include "shared/JsonFormatters.hpp"
#include "shared/Text.hpp"

namespace vorn::CoursierClient {

namespace fs = std::filesystem;

JavaHomeContext JavaHomeContext::fromProcess() {
  JavaHomeContext context;
  context.env = platform::processEnvironment();
  return context;
}

// Sorting makes the key independent of the caller's order: "17", "1.0" and {b, a} give
// "17:1.0:a:b"; with no repositories it ends in the colon, "17:1.0:".
std::string javaHomeKey(const std::string& jvmId, const std::string& indexVersion,
                        const std::vector<std::string>& repositories) {
  std::vector<std::string> sorted = repositories;
  std::sort(sorted.begin(), sorted.end());
  return jvmId + ":" + indexVersion + ":" + Text::join(sorted, ":");
}

AbsolutePath computeJavaHome(const std::string& jvmId, const std::string& jvmIndexVersion,
                             const std::vector<std::string>& repositories,
                             const JavaHomeContext& context) {
  // Declared first, hence destroyed last: cache and repos below refer to the session's members,
  // and the archive cache is built on that cache.
  ResolverSession session = openResolverSession(repositories, context.env, context.logger);
  resolver::FileCache& cache = session.cache;
  const std::vector<resolver::Repository>& repos = session.repositories;

  resolver::ArchiveCache archives(cache);
  // Settled once and handed to both the index and the JVM cache, so that the two agree on the
  // platform.
  std::string os = context.os.value_or(resolver::JvmPlatform::currentOs());
  std::string arch = context.arch.value_or(resolver::JvmPlatform::currentArch());
  // The index may be downloaded too (the module's jar, or the changing index file), so the
  // progress display covers it as well as the runtime's archive.
  resolver::CacheLogger::Using using_(cache.logger());
  resolver::JvmIndex index = resolver::JvmIndex::load(
      Jvm::jvmIndexChannel(jvmIndexVersion, context.gitHubIndexUrl), cache, repos, os, arch);
  resolver::JvmCache jvms(archives, std::move(index), os, arch);
  resolver::JavaHome::Found found = resolver::JavaHome::getWithIsSystem(jvms, jvmId, context.env);
  return AbsolutePath(platform::absolutePath(found.home));
}

AbsolutePath resolveJavaHome(const std::string& jvmId,
                             const std::optional<std::string>& jvmIndexVersion,
                             const std::string& outDir,
                             const std::vector<std::string>& repositories) {
  return resolveJavaHome(jvmId, jvmIndexVersion, outDir, repositories,
                         JavaHomeContext::fromProcess());
}

AbsolutePath resolveJavaHome(const std::string& jvmId,
                             const std::optional<std::string>& jvmIndexVersion,
                             const std::string& outDir,
                             const std::vector<std::string>& repositories,
                             const JavaHomeContext& context) {
  // The default goes in before the key is built, so an absent version and the same version given
  // explicitly share one entry, and a new default leads to a miss.
  std::string indexVersion = jvmIndexVersion.value_or(Versions::coursierJvmIndexVersion());
  std::string key = javaHomeKey(jvmId, indexVersion, repositories);
  return cached<AbsolutePath>(
      cacheDir(outDir) / "java-home", key,
      [](const AbsolutePath& home) {
        std::error_code ec;
        // A stored home that was deleted, or is no longer a folder, is provisioned again; a failed
        // query gives false rather than an exception.
        return fs::is_directory(home.path(), ec);
      },
      // The key sorts the repositories; the resolution tries them in the order given.
      [&] { return computeJavaHome(jvmId, indexVersion, repositories, context); },
      JsonFormatters::pathReadWrite());
}

}  // namespace vorn::CoursierClient
