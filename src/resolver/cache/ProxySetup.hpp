// The process-wide proxy of the resolver's downloads, taken once at start from the user's
// Maven settings.xml and applied to every later request of every FileCache.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shared/EnvMap.hpp"

namespace vorn::resolver {

struct ProxySettings {
  std::string protocol = "http";  // how to talk to the proxy itself
  std::string host;
  int port = 8080;  // what Maven assumes for a <proxy> without <port>
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::vector<std::string> nonProxyHosts;  // "*" wildcards, from the "|"-separated list

  bool operator==(const ProxySettings&) const = default;
  // The proxy URL without credentials, e.g. "http://proxy.example:3128".
  std::string url() const;
  // True when host is one of nonProxyHosts (case-insensitive, "*" matches any run).
  bool bypasses(const std::string& host) const;
};

// A <port> value: a decimal number from 1 to 65535 (blanks around it already trimmed), else
// nullopt ("3128abc", "3128.9", "70000").
std::optional<int> parseProxyPort(const std::string& text);

// The last active proxy with a host of <settings><proxies> in the settings.xml directly in
// the first existing folder of $CS_MAVEN_HOME, $MAVEN_HOME, $HOME/.m2; nullopt when none.
// A malformed file gives nullopt; an entry whose port parseProxyPort refuses is skipped (an
// earlier entry still applies).
std::optional<ProxySettings> readMavenProxy(const EnvMap& env);

// Reads the proxy as readMavenProxy and makes it the one every later download uses.
void setupProxies(const EnvMap& env);

// The proxy in force (set by setupProxies or setProxy).
std::optional<ProxySettings> currentProxy();
void setProxy(std::optional<ProxySettings> proxy);

}  // namespace vorn::resolver
