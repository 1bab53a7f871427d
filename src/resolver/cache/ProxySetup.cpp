/*
 * Turns the proxies of a Maven settings.xml into at most one ProxySettings and keeps it in a slot
 * shared by the whole process. setupProxies drives this: readMavenProxy picks the file,
 * parseMavenProxy walks its entries, and proxyEntry checks each candidate and warns about one it
 * refuses. The slot is reached through setProxy and currentProxy, which take the same mutex, so it
 * can be read and replaced from different threads.
 */
#include "resolver/cache/ProxySetup.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <pugixml.hpp>

#include "platform/FileIo.hpp"
#include "resolver/cache/Url.hpp"
#include "shared/DecimalText.hpp"
#include "shared/Error.hpp"
#include "shared/Text.hpp"

namespace vorn::resolver {
namespace {

std::mutex& proxyMutex() {
  static std::mutex m;
  return m;
}
// Empty until setProxy stores a proxy; take proxyMutex before touching it.
std::optional<ProxySettings>& proxySlot() {
  static std::optional<ProxySettings> p;
  return p;
}

// Goes back only to the latest "*": star is its place in the pattern, mark the end of the text it
// swallows so far. On a mismatch that run grows by one character and matching resumes after the
// star. "*.corp" on "a.b.corp" tries the "." at 1, fails on "b" against "c", then succeeds from
// the "." at 3.
bool globMatches(const std::string& pattern, const std::string& text) {
  std::size_t p = 0, t = 0, star = std::string::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// nullopt means there is no such element, while an empty element gives "".
std::optional<std::string> childText(const pugi::xml_node& node, const char* name) {
  pugi::xml_node child = node.child(name);
  if (!child) return std::nullopt;
  return std::string(Text::trimBlanks(child.text().as_string()));
}

}  // namespace

std::optional<int> parseProxyPort(const std::string& text) {
  auto port = DecimalText::parseInt32(text);
  if (!port || *port < 1 || *port > 65535) return std::nullopt;
  return *port;
}

std::string ProxySettings::url() const {
  // The host goes in as it stands, so an IPv6 one must already have its brackets, as proxyHost
  // returns it.
  return (protocol.empty() ? "http" : Text::toLowerAscii(protocol)) + "://" + host + ":" +
         std::to_string(port);
}

bool ProxySettings::bypasses(const std::string& target) const {
  std::string t = Text::toLowerAscii(target);
  // A pattern has to cover the whole host: "*.example.com" matches "repo.example.com" but not
  // "example.com".
  return std::any_of(nonProxyHosts.begin(), nonProxyHosts.end(),
                     [&](const std::string& p) { return globMatches(Text::toLowerAscii(p), t); });
}

std::optional<std::string> proxyHost(const std::string& text) {
  auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  auto ipv6 = [&](std::string_view t) {
    return t.find(':') != std::string_view::npos && std::all_of(t.begin(), t.end(), [&](char c) {
             return isHex(c) || c == ':' || c == '.';
           });
  };
  std::optional<std::string> host;
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
    if (ipv6(std::string_view(text).substr(1, text.size() - 2))) host = text;
  } else if (ipv6(text)) {
    host = "[" + text + "]";
  } else if (!text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' ||
                      c == '_';
             })) {
    host = text;
  }
  // What libcurl reads back from the URL must be that host, nothing more.
  if (host) {
    auto url = Url::parse("http://" + *host + ":1/");
    if (!url || Text::toLowerAscii(url->host()) != Text::toLowerAscii(*host)) host.reset();
  }
  return host;
}

namespace {

// One <proxy> entry, or nullopt with a warning naming what is unusable in it.
std::optional<ProxySettings> proxyEntry(const pugi::xml_node& proxy, const std::string& origin,
                                        std::ostream& warnings) {
  auto refuse = [&](const std::string& what) -> std::optional<ProxySettings> {
    warnings << "Warning: ignoring a proxy of " << origin << ": " << what << "\n";
    return std::nullopt;
  };
  ProxySettings s;
  const std::string host = childText(proxy, "host").value_or("");
  if (auto h = proxyHost(host)) {
    s.host = *h;
  } else {
    return refuse("'" + host + "' is not a host name");
  }
  // An empty <protocol> counts as a missing one and leaves the default "http".
  if (auto protocol = childText(proxy, "protocol"); protocol && !protocol->empty()) {
    s.protocol = Text::toLowerAscii(*protocol);
    static constexpr std::string_view kProxySchemes[] = {"http",    "https",  "socks4",
                                                         "socks4a", "socks5", "socks5h"};
    if (std::find(std::begin(kProxySchemes), std::end(kProxySchemes), s.protocol) ==
        std::end(kProxySchemes))
      return refuse("'" + *protocol +
                    "' is not a proxy protocol (http, https, socks4, socks4a, socks5, socks5h)");
  }
  // A missing <port> keeps the default, but an unusable one drops the whole entry instead of
  // falling back.
  if (auto port = childText(proxy, "port")) {
    auto number = parseProxyPort(*port);
    if (!number) return refuse("'" + *port + "' is not a port number");
    s.port = *number;
  }
  if (auto user = childText(proxy, "username"); user && !user->empty()) s.user = *user;
  if (auto pass = childText(proxy, "password"); pass && !pass->empty()) s.password = *pass;
  if (auto hosts = childText(proxy, "nonProxyHosts")) {
    std::string item;
    // The "|" added at the end flushes the last item, which would otherwise be lost. "localhost|
    // *.corp" gives "localhost" and "*.corp".
    for (char c : *hosts + "|") {
      if (c == '|' || c == ',') {
        auto pattern = Text::trimBlanks(item);
        if (!pattern.empty()) s.nonProxyHosts.emplace_back(pattern);
        item.clear();
      } else {
        item += c;
      }
    }
  }
  return s;
}

}  // namespace

std::optional<ProxySettings> parseMavenProxy(const std::string& xml, const std::string& origin,
                                             std::ostream& warnings) {
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size())) return std::nullopt;
  std::optional<ProxySettings> chosen;
  // pugixml gives a null node for a missing child, so without <settings> or <proxies> the loop
  // runs zero times.
  for (pugi::xml_node proxy : doc.child("settings").child("proxies").children("proxy")) {
    auto active = childText(proxy, "active");
    // An entry without <active> counts as active; one with any text but "true" is skipped.
    if (active && Text::toLowerAscii(*active) != "true") continue;
    // An entry without a host is none at all, as for Maven.
    auto host = childText(proxy, "host");
    if (!host || host->empty()) continue;
    if (auto entry = proxyEntry(proxy, origin, warnings)) chosen = std::move(entry);
  }
  return chosen;
}

std::optional<ProxySettings> readMavenProxy(const EnvMap& env, std::ostream& warnings) {
  std::vector<std::filesystem::path> candidates;
  for (const char* name : {"CS_MAVEN_HOME", "MAVEN_HOME"}) {
    if (const std::string* v = env.findNonEmpty(name)) candidates.emplace_back(*v);
  }
  if (const std::string* home = env.findNonEmpty("HOME")) {
    candidates.push_back(std::filesystem::path(*home) / ".m2");
  }
  std::error_code ec;
  // With the error_code overload a folder that cannot be examined counts as absent instead of
  // throwing, and the next candidate is tried.
  auto folder = std::find_if(candidates.begin(), candidates.end(),
                             [&](const auto& c) { return std::filesystem::is_directory(c, ec); });
  if (folder == candidates.end()) return std::nullopt;
  const std::filesystem::path file = *folder / "settings.xml";
  std::string xml;
  try {
    xml = platform::readFile(file);
  } catch (const IoError&) {
    return std::nullopt;  // no settings.xml there, or one that cannot be read: no proxy
  }
  return parseMavenProxy(xml, file.string(), warnings);
}

void setupProxies(const EnvMap& env, std::ostream& warnings) {
  // The result is stored even when it is nullopt, so a proxy set earlier does not stay in force.
  setProxy(readMavenProxy(env, warnings));
}

std::optional<ProxySettings> currentProxy() {
  std::lock_guard lock(proxyMutex());
  // Returns a copy made under the lock, so a later setProxy does not change what the caller holds.
  return proxySlot();
}

void setProxy(std::optional<ProxySettings> proxy) {
  std::lock_guard lock(proxyMutex());
  proxySlot() = std::move(proxy);
}

}  // namespace vorn::resolver
