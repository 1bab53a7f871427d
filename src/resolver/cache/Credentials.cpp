#include "resolver/cache/Credentials.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

#include "platform/FileIo.hpp"
#include "resolver/cache/CachePath.hpp"
#include "shared/Error.hpp"
#include "shared/PropertiesText.hpp"
#include "shared/Text.hpp"

namespace vorn::resolver::Credentials {
namespace {

std::vector<DirectCredentials> fromFile(const std::filesystem::path& path) {
  std::string text;
  try {
    text = platform::readFile(path);
  } catch (const IoError&) {
    return {};  // a credentials file that cannot be read adds none
  }
  return parseProperties(text, path.string());
}

std::string schemeOf(const std::string& url) {
  auto colon = url.find(':');
  return colon == std::string::npos ? "" : Text::toLowerAscii(url.substr(0, colon));
}

bool sameHost(const DirectCredentials& entry, const std::string& url) {
  return !entry.host.empty() &&
         Text::toLowerAscii(entry.host) == Text::toLowerAscii(CachePath::hostOf(url));
}

// One line as coursier reads it: host ([A-Za-z0-9.-]*), an optional "(realm)" (the longest
// that still leaves a valid rest), blanks, then user (no ":", not starting with a blank) ":"
// password (the rest of the line, trailing blanks included).
std::optional<DirectCredentials> parseInlineLine(const std::string& line) {
  std::size_t hostEnd = 0;
  while (hostEnd < line.size() && (std::isalnum(static_cast<unsigned char>(line[hostEnd])) ||
                                   line[hostEnd] == '.' || line[hostEnd] == '-'))
    ++hostEnd;
  auto secretAt = [&](std::size_t from) -> std::optional<DirectCredentials> {
    std::size_t userStart = line.find_first_not_of(" \t", from);
    if (userStart == from || userStart == std::string::npos || line[userStart] == ':')
      return std::nullopt;
    auto colon = line.find(':', userStart);
    if (colon == std::string::npos) return std::nullopt;
    return DirectCredentials{line.substr(0, hostEnd),
                             {line.substr(userStart, colon - userStart), line.substr(colon + 1)}};
  };
  if (hostEnd < line.size() && line[hostEnd] == '(') {
    for (auto close = line.rfind(')'); close != std::string::npos && close > hostEnd;
         close = line.rfind(')', close - 1)) {
      if (auto entry = secretAt(close + 1)) {
        entry->realm = line.substr(hostEnd + 1, close - hostEnd - 1);
        return entry;
      }
    }
    return std::nullopt;
  }
  return secretAt(hostEnd);
}

}  // namespace

std::vector<DirectCredentials> parseInline(const std::string& text) {
  std::vector<DirectCredentials> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line.erase(0, line.find_first_not_of(" \t"));
    if (line.empty() || line[0] == '#') continue;
    if (auto entry = parseInlineLine(line)) out.push_back(std::move(*entry));
  }
  return out;
}

std::vector<DirectCredentials> parseProperties(const std::string& text, const std::string& origin) {
  // The file is a Java properties file, often written by tools that escape ":" and "=" inside
  // passwords ("p\\:w"), so it is read by the full properties rules.
  PropertiesText::Table table;
  try {
    table = PropertiesText::parse(text);
  } catch (const InvalidArgument&) {
    return {};  // a malformed escape: the file is unusable, as if it were missing
  }
  const std::string suffix = ".username";
  std::vector<DirectCredentials> out;
  for (const auto& [key, user] : table) {
    if (key.size() < suffix.size() ||
        key.compare(key.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    const std::string name = key.substr(0, key.size() - suffix.size());
    auto required = [&](const std::string& field) {
      auto it = table.find(name + "." + field);
      if (it == table.end()) {
        throw RuntimeError("Property " + name + "." + field + " not found in " + origin);
      }
      return it->second;
    };
    auto flag = [&](const std::string& field, bool fallback) {
      auto it = table.find(name + "." + field);
      if (it == table.end()) return fallback;
      if (auto value = Text::parseBoolean(it->second)) return *value;
      throw RuntimeError("Property " + name + "." + field + " of " + origin +
                         " is neither true nor false: " + it->second);
    };
    std::string password = required("password");
    DirectCredentials entry{required("host"), {user, password}};
    if (auto realm = table.find(name + ".realm"); realm != table.end()) entry.realm = realm->second;
    entry.matchHost = flag("auto", true);
    entry.httpsOnly = flag("https-only", false);
    entry.passOnRedirect = flag("pass-on-redirect", false);
    out.push_back(std::move(entry));
  }
  return out;
}

std::vector<DirectCredentials> fromEnv(const EnvMap& env) {
  if (const std::string* v = env.findNonEmpty("COURSIER_CREDENTIALS")) {
    std::string value(Text::trimBlanks(*v));
    if (value.rfind("file:", 0) == 0) {
      std::string path = value.substr(5);
      // "file:///x" and "file:/x" both name /x.
      if (path.rfind("//", 0) == 0) path = path.substr(path.find('/', 2));
      return fromFile(path);
    }
    if (value.rfind('/', 0) == 0) return fromFile(value);
    return parseInline(value);
  }
  std::filesystem::path dir;
  if (const std::string* v = env.findNonEmpty("COURSIER_CONFIG_DIR")) {
    dir = *v;
  } else if (const std::string* x = env.findNonEmpty("XDG_CONFIG_HOME")) {
    dir = std::filesystem::path(*x) / "coursier";
  } else if (const std::string* h = env.findNonEmpty("HOME")) {
    dir = std::filesystem::path(*h) / ".config" / "coursier";
  } else {
    return {};
  }
  std::vector<DirectCredentials> out = fromFile(dir / "credentials.properties");
  std::vector<std::filesystem::path> more;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(dir / "credentials", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!name.starts_with(".") && name.ends_with(".properties")) more.push_back(it->path());
  }
  std::sort(more.begin(), more.end());
  for (const auto& file : more) {
    std::error_code typeError;
    if (!std::filesystem::is_regular_file(file, typeError)) continue;
    for (auto& entry : fromFile(file)) out.push_back(std::move(entry));
  }
  return out;
}

bool allowsScheme(const DirectCredentials& entry, const std::string& url) {
  std::string scheme = schemeOf(url);
  return scheme == "https" || (scheme == "http" && !entry.httpsOnly);
}

const DirectCredentials* forUrl(const std::vector<DirectCredentials>& all, const std::string& url,
                                const std::optional<std::string>& realm) {
  for (const auto& c : all) {
    if (c.matchHost && allowsScheme(c, url) && sameHost(c, url) && (!c.realm || c.realm == realm))
      return &c;
  }
  return nullptr;
}

const DirectCredentials* forUser(const std::vector<DirectCredentials>& all, const std::string& url,
                                 const std::string& user) {
  for (const auto& c : all) {
    if (allowsScheme(c, url) && sameHost(c, url) && c.authentication.user == user) return &c;
  }
  return nullptr;
}

}  // namespace vorn::resolver::Credentials
