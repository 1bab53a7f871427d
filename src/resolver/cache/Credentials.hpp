// Credentials configured outside the repository strings (COURSIER_CREDENTIALS or the
// credentials.properties of the resolver's configuration folder), matched by host name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "resolver/cache/Authentication.hpp"
#include "shared/EnvMap.hpp"

namespace vorn::resolver {

// Credentials for every request to one host.
struct DirectCredentials {
  std::string host;
  Authentication authentication;

  bool operator==(const DirectCredentials&) const = default;
};

namespace Credentials {

// Inline form: one "host user:password" per line; blank lines and "#" lines skipped.
std::vector<DirectCredentials> parseInline(const std::string& text);
// Properties form (Java properties rules): NAME.host, NAME.username, NAME.password, in the
// order of the names; entries missing one are skipped, a malformed file gives none.
std::vector<DirectCredentials> parseProperties(const std::string& text);
// COURSIER_CREDENTIALS (inline, or a file path starting with "/" or "file:"), else
// credentials.properties in COURSIER_CONFIG_DIR, $XDG_CONFIG_HOME/coursier or
// $HOME/.config/coursier. A missing file gives none.
std::vector<DirectCredentials> fromEnv(const EnvMap& env);
// The credentials for a host, if any.
std::optional<Authentication> forHost(const std::vector<DirectCredentials>& all,
                                      const std::string& host);

}  // namespace Credentials
}  // namespace vorn::resolver
