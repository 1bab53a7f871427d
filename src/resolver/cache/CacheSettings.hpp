// Everything the download cache takes from its environment, read once into a value so that
// tests build one with temporary folders instead of touching the user's cache.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "resolver/cache/Credentials.hpp"
#include "shared/EnvMap.hpp"

namespace vorn::resolver {

struct CacheSettings {
  std::filesystem::path location;         // download cache root (".../coursier/v1")
  std::filesystem::path archiveLocation;  // unpacked archives (".../coursier/arc")
  // How long a changing artifact's last check stays valid; nullopt: forever ("Inf").
  std::optional<std::chrono::milliseconds> ttl = std::chrono::hours(24);
  bool offline = false;                           // COURSIER_MODE=offline: only what is cached
  std::vector<DirectCredentials> credentials;     // matched by host
  int parallel = 6;                               // downloads at once in FileCache::files
  int checksumAttempts = 5;                       // downloads of one file before "wrong checksum"
  int httpRetries = 5;                            // extra attempts after a 5xx or 429
  std::chrono::milliseconds maxRetryAfter{5000};  // cap on a server's Retry-After
  std::string userAgent = "Coursier/2.0";
  // Trusted certificates (PEM) instead of the system store; for tests with their own CA.
  std::optional<std::filesystem::path> caBundle;
  // Waits between retries; the real sleep when empty. Tests record the waits instead.
  std::function<void(std::chrono::milliseconds)> sleep;

  // Locations from COURSIER_CACHE / XDG_CACHE_HOME / HOME and COURSIER_ARCHIVE_CACHE; the TTL
  // from COURSIER_TTL (an unreadable one keeps 24 hours); offline from COURSIER_MODE (an
  // unrecognized one writes "Warning: unrecognized mode in COURSIER_MODE environment variable,
  // ignoring it." to warnings, one of commas only "Warning: no mode found in COURSIER_MODE
  // environment variable, ignoring it."); credentials as Credentials::fromEnv (and throwing as it
  // does).
  static CacheSettings fromEnv(const EnvMap& env, std::ostream& warnings = std::cerr);
};

// A duration as coursier reads COURSIER_TTL: "24hours", "10 s", "500ms", "1.5h", "0", "Inf";
// the unit is required and case-sensitive (d, h, hr, m, min, s, sec, ms, milli, µs, ns, ...,
// with plurals). nullopt inside for infinite; negative ones count as zero. An unreadable
// text ("10", "10 Seconds") gives nullopt outside.
std::optional<std::optional<std::chrono::milliseconds>> parseTtl(const std::string& text);

// COURSIER_MODE, a comma-separated list of coursier's cache policies: true when every one only
// reads what is cached ("offline", "offline-no-changing", "local"), false when one may
// download (the others, all of which this cache serves as its usual online mode), nullopt for
// a name coursier does not know or for no name at all. Trailing empty parts are dropped.
std::optional<bool> parseMode(const std::string& text);

// The download cache root for this environment (COURSIER_CACHE, an empty one meaning the
// current folder as for coursier, else
// $XDG_CACHE_HOME/coursier/v1, else $HOME/.cache/coursier/v1; on macOS
// $HOME/Library/Caches/Coursier/v1).
std::filesystem::path defaultCacheLocation(const EnvMap& env);
// COURSIER_ARCHIVE_CACHE (empty: the current folder), else "arc" beside the default "v1"
// ($XDG_CACHE_HOME/coursier/arc or $HOME/.cache/coursier/arc); COURSIER_CACHE does not move it.
std::filesystem::path defaultArchiveLocation(const EnvMap& env);

}  // namespace vorn::resolver
