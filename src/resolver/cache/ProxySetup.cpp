/*
 * Picks one proxy out of Maven's settings.xml and holds it in a process-wide slot guarded by a
 * mutex. setupProxies passes what readMavenProxy finds to setProxy, which replaces the old value
 * even when nothing was found. currentProxy returns a copy made under the lock, so a later
 * setProxy does not alter a copy already taken, and url and bypasses work on it without locking.
 */
#include "resolver/cache/ProxySetup.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <pugixml.hpp>

#include "shared/DecimalText.hpp"
#include "shared/Text.hpp"

namespace vorn::resolver {
namespace {

// Built on first call, so the lock can be used even while other static objects are still being
// initialised.
std::mutex& proxyMutex() {
  static std::mutex m;
  return m;
}
std::optional<ProxySettings>& proxySlot() {
  static std::optional<ProxySettings> p;
  return p;
}

// On a mismatch, backtracks to the latest "*" and lets it take one more character: star is its
// place in the pattern, mark the end of its run in the text. For "*.corp" and "a.b.corp" the run
// grows from "" to "a" to "a." to "a.b", where the rest matches.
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
  return (protocol.empty() ? "http" : Text::toLowerAscii(protocol)) + "://" + host + ":" +
         std::to_string(port);
}

bool ProxySettings::bypasses(const std::string& target) const {
  std::string t = Text::toLowerAscii(target);
  return std::any_of(nonProxyHosts.begin(), nonProxyHosts.end(),
                     [&](const std::string& p) { return globMatches(Text::toLowerAscii(p), t); });
}

std::optional<ProxySettings> readMavenProxy(const EnvMap& env) {
  std::vector<std::filesystem::path> candidates;
  for (const char* name : {"CS_MAVEN_HOME", "MAVEN_HOME"}) {
    if (const std::string* v = env.find(name); v && !v->empty()) candidates.emplace_back(*v);
  }
  if (const std::string* home = env.find("HOME"); home && !home->empty()) {
    candidates.push_back(std::filesystem::path(*home) / ".m2");
  }
  std::error_code ec;
  // The first existing folder decides: if it has no settings.xml, the later ones are not tried.
  // With ec, a path that cannot be examined counts as absent instead of throwing.
  auto folder = std::find_if(candidates.begin(), candidates.end(),
                             [&](const auto& c) { return std::filesystem::is_directory(c, ec); });
  if (folder == candidates.end()) return std::nullopt;
  pugi::xml_document doc;
  if (!doc.load_file((*folder / "settings.xml").c_str())) return std::nullopt;

  std::optional<ProxySettings> chosen;
  // pugixml gives empty nodes for missing elements, so without <settings> or <proxies> this loop
  // just does not run.
  for (pugi::xml_node proxy : doc.child("settings").child("proxies").children("proxy")) {
    auto active = childText(proxy, "active");
    // A missing <active> counts as active, but an empty one does not.
    if (active && Text::toLowerAscii(*active) != "true") continue;
    auto host = childText(proxy, "host");
    if (!host || host->empty()) continue;
    ProxySettings s;
    s.host = *host;
    if (auto protocol = childText(proxy, "protocol"); protocol && !protocol->empty()) {
      s.protocol = Text::toLowerAscii(*protocol);
    }
    if (auto port = childText(proxy, "port")) {
      auto number = parseProxyPort(*port);
      if (!number) continue;  // an unusable entry; an earlier one may still apply
      s.port = *number;
    }
    if (auto user = childText(proxy, "username"); user && !user->empty()) s.user = *user;
    if (auto pass = childText(proxy, "password"); pass && !pass->empty()) s.password = *pass;
    if (auto hosts = childText(proxy, "nonProxyHosts")) {
      std::string item;
      // The added "|" ends the last item too: "a||*.b" gives "a" and "*.b", with the empty piece
      // dropped.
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
    chosen = std::move(s);
  }
  return chosen;
}

void setupProxies(const EnvMap& env) { setProxy(readMavenProxy(env)); }

std::optional<ProxySettings> currentProxy() {
  std::lock_guard lock(proxyMutex());
  return proxySlot();
}

void setProxy(std::optional<ProxySettings> proxy) {
  std::lock_guard lock(proxyMutex());
  proxySlot() = std::move(proxy);
}

}  // namespace vorn::resolver
