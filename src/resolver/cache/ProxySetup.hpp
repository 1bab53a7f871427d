// The process-wide proxy of the resolver's downloads, taken once at start from the user's
// Maven settings.xml and applied to every later request of every FileCache.
#pragma once

#include <iostream>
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

// A <host> value as it may go into the proxy's URL: a host name (letters, digits, "-", ".",
// "_"), an IPv4 address, or an IPv6 one (given bare or in brackets; bracketed here); nullopt
// for anything else ("proxy.example/x", "proxy.example:3128", "bob@proxy.example").
std::optional<std::string> proxyHost(const std::string& text);

// The last active proxy with a host of the <settings><proxies> of a settings.xml text (origin
// names the file in warnings); nullopt when none, or when the text is no XML. An entry whose
// host proxyHost refuses, whose protocol is none libcurl proxies speak or whose port
// parseProxyPort refuses is skipped (an earlier entry still applies), with "Warning: ignoring
// a proxy of <origin>: '<value>' is not a host name" (a proxy protocol, a port number) on
// warnings.
std::optional<ProxySettings> parseMavenProxy(const std::string& xml, const std::string& origin,
                                             std::ostream& warnings);
// The same for the settings.xml directly in the first existing folder of $CS_MAVEN_HOME,
// $MAVEN_HOME, $HOME/.m2; nullopt when that folder has none.
std::optional<ProxySettings> readMavenProxy(const EnvMap& env, std::ostream& warnings = std::cerr);

// Reads the proxy as readMavenProxy and makes it the one every later download uses.
void setupProxies(const EnvMap& env, std::ostream& warnings = std::cerr);

// The proxy in force (set by setupProxies or setProxy).
std::optional<ProxySettings> currentProxy();
void setProxy(std::optional<ProxySettings> proxy);

}  // namespace vorn::resolver
