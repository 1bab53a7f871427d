// Credentials configured outside the repository strings (COURSIER_CREDENTIALS, or the
// credentials.properties and credentials/*.properties of the resolver's configuration folder),
// matched by URL the way coursier matches them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "resolver/cache/Authentication.hpp"
#include "shared/EnvMap.hpp"

namespace vorn::resolver {

// Credentials for the requests to one host.
struct DirectCredentials {
  std::string host;
  Authentication authentication;
  // Sent only after the server asks for this realm (a 401 "Basic realm=..."), never upfront.
  std::optional<std::string> realm;
  bool matchHost = true;        // "auto": picked for any request to host; else only by user
  bool httpsOnly = false;       // "https-only": never sent over plain http
  bool passOnRedirect = false;  // "pass-on-redirect": kept when a redirect leaves the host

  bool operator==(const DirectCredentials&) const = default;
};

namespace Credentials {

// Inline form: one "host user:password" or "host(realm) user:password" per line; blank lines
// and "#" lines skipped.
std::vector<DirectCredentials> parseInline(const std::string& text);
// Properties form (Java properties rules), one entry per NAME.username: NAME.password and
// NAME.host, optional NAME.realm, NAME.auto, NAME.https-only, NAME.pass-on-redirect, in the
// order of the names; a malformed file gives none. origin names the file in errors. Throws
// RuntimeError "Property NAME.password not found in <origin>" (likewise NAME.host), and
// "Property NAME.auto of <origin> is neither true nor false: <value>" (likewise the others).
std::vector<DirectCredentials> parseProperties(const std::string& text,
                                               const std::string& origin = "");
// COURSIER_CREDENTIALS (inline, or a file path starting with "/" or "file:"), else
// credentials.properties then credentials/*.properties (by name, hidden ones skipped) in
// COURSIER_CONFIG_DIR, $XDG_CONFIG_HOME/coursier or $HOME/.config/coursier. A missing file
// gives none; throws as parseProperties.
std::vector<DirectCredentials> fromEnv(const EnvMap& env);

// The first entry picked for any request to url: matchHost, url's host, https (or http when
// not httpsOnly), and no realm or the realm the server asked for.
const DirectCredentials* forUrl(const std::vector<DirectCredentials>& all, const std::string& url,
                                const std::optional<std::string>& realm = std::nullopt);
// The first entry of user for url (a URL naming only its user, "http://alice@host/..."): the
// host and user name, https (or http when not httpsOnly), whatever its matchHost.
const DirectCredentials* forUser(const std::vector<DirectCredentials>& all, const std::string& url,
                                 const std::string& user);
// Whether entry may be sent to url: https, or http when not httpsOnly.
bool allowsScheme(const DirectCredentials& entry, const std::string& url);

}  // namespace Credentials
}  // namespace vorn::resolver
