// Provisions what the launcher needs before it can start the daemon, through the resolver,
// and remembers each result in a small cache file of the daemon directory keyed by all its
// inputs, so that a warm run reads one file and calls no resolver at all.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shared/AbsolutePath.hpp"
#include "shared/EnvMap.hpp"

namespace vorn::CoursierClient {

// outDir resolved against the current directory (an absolute text is kept), then
// "vorn-daemon/cache".
AbsolutePath cacheDir(const std::string& outDir);

namespace detail {
// The stored value of a cache file when it exists, is a two-element JSON array and its key is
// exactly `key`; nullopt otherwise (also for unreadable or torn files).
std::optional<nlohmann::ordered_json> readStored(const AbsolutePath& file, const std::string& key);
// Writes [key, value] compactly through a temporary sibling and a rename. Throws IoError.
void writeStored(const AbsolutePath& file, const std::string& key,
                 const nlohmann::ordered_json& value);
bool isOrdinary(const std::exception_ptr& e);
}  // namespace detail

// The stored value when the file holds it under `key` and isValid accepts it; otherwise the
// computed one, written to the file (parents created). compute's errors propagate and leave
// the file as it was. Codec: anything with write(const T&) -> ordered_json and
// read(const ordered_json&) -> T (the JSON framework's codecs).
template <class T, class Codec>
T cached(const AbsolutePath& file, const std::string& key,
         const std::function<bool(const T&)>& isValid, const std::function<T()>& compute,
         const Codec& codec) {
  try {
    if (auto stored = detail::readStored(file, key)) {
      T value = codec.read(*stored);
      if (isValid(value)) return value;
    }
  } catch (...) {
    // An undecodable or unusable value is recomputed; the runtime's own failures pass.
    if (!detail::isOrdinary(std::current_exception())) throw;
  }
  T value = compute();
  detail::writeStored(file, key, codec.write(value));
  return value;
}

// The daemon class-path key: version, " ", COURSIER_REPOSITORIES split at "|" (trailing
// empty pieces dropped) reversed and joined by "|" ("" when unset), "|", the configured
// repositories sorted and joined by "|".
std::string daemonClassPathKey(const std::string& version, const std::string* coursierRepositories,
                               const std::vector<std::string>& repositories);

// Where the resolution reads its settings from: the process environment and current
// directory by default; tests pass their own.
struct Context {
  EnvMap env;
  std::string version;  // the daemon module's version (BuildInfo.vornVersion by default)
  static Context fromProcess();
};

// The daemon's class path in the resolver's order, from the "vorn-daemon-classpath" cache file
// when usable. Throws RuntimeError for a bad repository string ("Invalid repository string:
// ...") and for a failed resolution ("<error type>: <message>").
std::vector<AbsolutePath> resolveVornDaemon(const std::string& outDir,
                                            const std::vector<std::string>& repositories);
std::vector<AbsolutePath> resolveVornDaemon(const std::string& outDir,
                                            const std::vector<std::string>& repositories,
                                            const Context& context);

// The resolution behind resolveVornDaemon (no cache file), given the sorted repository strings.
std::vector<AbsolutePath> computeVornDaemonClassPath(const std::vector<std::string>& sortedRepos,
                                                     const Context& context);

}  // namespace vorn::CoursierClient
