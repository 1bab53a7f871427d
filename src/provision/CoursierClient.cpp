/*
 * Finds the daemon's class path and keeps it in a cache file under outDir, so that a later run
 * with the same inputs can skip the resolver. Both resolveVornDaemon overloads meet in
 * resolveVornDaemonWith, which builds the key and hands a validity test and a resolution callback
 * to the cached template. That template goes through readStored first, and through writeStored
 * only once the resolution has returned. The file holds one key with its value, so a result for
 * another key replaces it.
 */
#include "provision/CoursierClient.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "launcher/BuildInfo.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ProcessEnvironment.hpp"
#include "provision/ResolverSession.hpp"
#include "resolver/Resolve.hpp"
#include "resolver/cache/FileCache.hpp"
#include "shared/JsonFormatters.hpp"
#include "shared/NonFatal.hpp"
#include "shared/Text.hpp"
#include "shared/json/Codec.hpp"
#include "shared/json/Containers.hpp"
#include "shared/json/Json.hpp"

namespace vorn::CoursierClient {
namespace {

// The class path as a JSON array of the shared path form.
const json::Codec<std::vector<AbsolutePath>>& classPathCodec() {
  static const json::Codec<std::vector<AbsolutePath>> codec =
      json::list(JsonFormatters::pathReadWrite());
  return codec;
}

}  // namespace

AbsolutePath cacheDir(const std::string& outDir) {
  AbsolutePath cwd(platform::currentDirectory());
  // With the current directory /w, "out" gives /w/out/vorn-daemon/cache; the same relative outDir
  // therefore names another cache when started elsewhere.
  return AbsolutePath::resolve(cwd, outDir) / "vorn-daemon" / "cache";
}

namespace detail {

std::optional<nlohmann::ordered_json> readStored(const AbsolutePath& file, const std::string& key) {
  std::error_code ec;
  if (!std::filesystem::exists(file.path(), ec)) return std::nullopt;
  auto stored = NonFatal::Try([&]() -> std::optional<nlohmann::ordered_json> {
    json::Json j = json::parseJson(platform::readFile(file.path()));
    // The array and size tests come before j[0] is touched, and the string test before get, which
    // throws on another type. A different key is an ordinary miss, not an error.
    if (!j.is_array() || j.size() != 2 || !j[0].is_string() || j[0].get<std::string>() != key) {
      return std::nullopt;
    }
    return j[1];
  });
  // A file that cannot be read or parsed counts as a miss, so the caller recomputes and overwrites
  // it.
  if (stored.isFailure()) return std::nullopt;
  return std::move(stored).get();
}

void writeStored(const AbsolutePath& file, const std::string& key,
                 const nlohmann::ordered_json& value) {
  json::Json j = json::Json::array({key, value});
  platform::writeFileAtomically(file.path(), json::dumpCompact(j));
}

bool isOrdinary(const std::exception_ptr& e) { return NonFatal::isNonFatal(e); }

}  // namespace detail

// Order counts for the environment's entries but not for the configured repositories: version 1.2,
// "a|b|" and {y, x} give "1.2 b|a|x|y", and so does {x, y}. With the variable unset the same call
// gives "1.2 |x|y".
std::string daemonClassPathKey(const std::string& version, const std::string* coursierRepositories,
                               const std::vector<std::string>& repositories) {
  std::vector<std::string> pieces;
  if (coursierRepositories) pieces = Text::splitDroppingTrailingEmpty(*coursierRepositories, '|');
  // The environment's entries are taken last to first.
  std::reverse(pieces.begin(), pieces.end());
  std::vector<std::string> sorted = repositories;
  std::sort(sorted.begin(), sorted.end());
  return version + " " + Text::join(pieces, "|") + "|" + Text::join(sorted, "|");
}

Context Context::fromProcess() {
  return Context{platform::processEnvironment(), BuildInfo::vornVersion()};
}

std::vector<AbsolutePath> computeVornDaemonClassPath(const std::vector<std::string>& sortedRepos,
                                                     const Context& context) {
  ResolverSession session = openResolverSession(sortedRepos, context.env);
  resolver::FileCache& cache = session.cache;
  const std::vector<resolver::Repository>& repos = session.repositories;

  resolver::Dependency daemon;
  daemon.module = {"com.tavoris", "vorn-runner-daemon_3"};
  daemon.version = context.version;
  std::vector<std::filesystem::path> files;
  try {
    // Lives until the try block ends, so on a failure it is destroyed before a handler builds its
    // RuntimeError.
    resolver::CacheLogger::Using progress(cache.logger());
    resolver::Resolution resolution =
        resolver::Resolve::resolve(cache, {daemon}, repos, resolver::ResolveParams::thisMachine());
    files = resolver::Artifacts::fetch(cache, resolution);
  } catch (const resolver::ResolutionError& e) {
    throw RuntimeError(e.toString());
  } catch (const resolver::FetchError& e) {
    throw RuntimeError(e.toString());
  }
  std::vector<AbsolutePath> classPath;
  // The list is stored and read by later runs, which may start in another directory, so no
  // relative path may enter it.
  for (const auto& f : files) classPath.emplace_back(platform::absolutePath(f));
  return classPath;
}

namespace {

// The key reads `env` and `version`; the context of a resolution is made only on a miss.
template <class ContextFn>
std::vector<AbsolutePath> resolveVornDaemonWith(const std::string& outDir,
                                                const std::vector<std::string>& repositories,
                                                const std::string& version, const EnvMap& env,
                                                const ContextFn& context) {
  // The resolution gets this sorted copy, the order the key also uses; otherwise two orderings
  // sharing one key could store different class paths.
  std::vector<std::string> sorted = repositories;
  std::sort(sorted.begin(), sorted.end());
  std::string key = daemonClassPathKey(version, env.find("COURSIER_REPOSITORIES"), sorted);
  // One missing file rejects the whole stored list and leads to a new resolution; the error_code
  // overload reports a failed query as false instead of throwing. Spelled as std::function because
  // cached deduces T from this type, which it cannot do from a bare lambda.
  std::function<bool(const std::vector<AbsolutePath>&)> allExist =
      [](const std::vector<AbsolutePath>& paths) {
        return std::all_of(paths.begin(), paths.end(), [](const AbsolutePath& p) {
          std::error_code ec;
          return std::filesystem::exists(p.path(), ec);
        });
      };
  std::function<std::vector<AbsolutePath>()> compute = [&] {
    return computeVornDaemonClassPath(sorted, context());
  };
  return cached(cacheDir(outDir) / "vorn-daemon-classpath", key, allExist, compute,
                classPathCodec());
}

}  // namespace

std::vector<AbsolutePath> resolveVornDaemon(const std::string& outDir,
                                            const std::vector<std::string>& repositories,
                                            const Context& context) {
  return resolveVornDaemonWith(outDir, repositories, context.version, context.env,
                               [&]() -> const Context& { return context; });
}

std::vector<AbsolutePath> resolveVornDaemon(const std::string& outDir,
                                            const std::vector<std::string>& repositories) {
  return resolveVornDaemonWith(outDir, repositories, BuildInfo::vornVersion(),
                               platform::processEnvironment(),
                               [] { return Context::fromProcess(); });
}

}  // namespace vorn::CoursierClient
