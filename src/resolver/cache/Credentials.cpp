/*
 * Turns environment settings into an ordered list of credentials and picks the entry that fits a
 * URL. fromEnv settles on one source (inline text, a single file or the configuration folder) and
 * passes its text to parseInline or parseProperties. Inline lines that do not fit the pattern are
 * skipped, while a properties entry lacking a required field throws out of the whole load. The
 * order of the list matters: forUrl and forUser return the first match, as a pointer into the
 * caller's vector. No state is kept between calls.
 */
#include "resolver/cache/Credentials.hpp"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <map>
#include <string_view>

#include "platform/FileIo.hpp"
#include "resolver/cache/CachePath.hpp"
#include "shared/Error.hpp"
#include "shared/PropertiesText.hpp"
#include "shared/Text.hpp"

namespace vorn::resolver::Credentials {
namespace {

// Only the read failure is swallowed here; a RuntimeError from parseProperties about an incomplete
// entry passes through to the caller of fromEnv, with the path in its message.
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

// The empty check matters because parseInlineLine accepts a line without a host, such as "(r)
// bob:pw"; that entry must not match a URL whose own host comes out empty.
bool sameHost(const DirectCredentials& entry, const std::string& url) {
  return !entry.host.empty() &&
         Text::toLowerAscii(entry.host) == Text::toLowerAscii(CachePath::hostOf(url));
}

bool startsWithAny(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view p) { return text.starts_with(p); });
}

// The bytes of the space characters at the start of text: Unicode's space, line and paragraph
// separators (as Java's isSpaceChar has them), so no tab.
std::size_t leadingSpaceChars(std::string_view text) {
  std::size_t i = 0;
  for (;;) {
    // i grows only by bytes just matched, so it never passes text.size() and substr cannot throw;
    // at the end rest is empty and the loop returns.
    std::string_view rest = text.substr(i);
    if (rest.starts_with(' ')) {
      i += 1;
    } else if (rest.starts_with("\xC2\xA0")) {
      i += 2;
    } else if (startsWithAny(rest, {"\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
                                    "\xE2\x81\x9F", "\xE3\x80\x80"}) ||
               (rest.starts_with("\xE2\x80") && rest.size() >= 3 &&
                static_cast<unsigned char>(rest[2]) >= 0x80 &&
                static_cast<unsigned char>(rest[2]) <= 0x8A)) {
      // These characters take three bytes in UTF-8; the range test above covers U+2000 to U+200A,
      // whose last byte runs from 0x80 to 0x8A.
      i += 3;
    } else {
      return i;
    }
  }
}

// Whether a Java pattern's "." stops inside text: at U+0085, U+2028 or U+2029 (lines are already
// split at carriage returns and line feeds).
bool holdsLineTerminator(std::string_view text) {
  for (std::string_view t : {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"})
    if (text.find(t) != std::string_view::npos) return true;
  return false;
}

// One line as coursier's pattern `([a-zA-Z0-9.-]*)(\(.*\))?[ ]+([^ :][^:]*):(.*)` reads it:
// host, an optional "(realm)" (the longest that still leaves a valid rest), spaces (not
// tabs), then user (no ":", not starting with a space) ":" password (the rest of the line,
// trailing blanks included).
std::optional<DirectCredentials> parseInlineLine(std::string_view line) {
  // Taking the longest host needs no backtracking: a "(" or a space must follow, and neither can
  // belong to a host.
  std::size_t hostEnd = 0;
  while (hostEnd < line.size() && (std::isalnum(static_cast<unsigned char>(line[hostEnd])) ||
                                   line[hostEnd] == '.' || line[hostEnd] == '-'))
    ++hostEnd;
  // Reads spaces, user and password from index from. In "h.org bob:a:b", from is 5, userStart 6
  // and colon 9, giving user "bob" and password "a:b": only the first colon separates.
  auto secretAt = [&](std::size_t from) -> std::optional<DirectCredentials> {
    if (from >= line.size() || line[from] != ' ') return std::nullopt;
    std::size_t userStart = line.find_first_not_of(' ', from);
    if (userStart == std::string_view::npos || line[userStart] == ':') return std::nullopt;
    auto colon = line.find(':', userStart);
    // Only the password is checked for terminators, not the user: the pattern's [^:] matches them,
    // its "." does not.
    if (colon == std::string_view::npos || holdsLineTerminator(line.substr(colon + 1)))
      return std::nullopt;
    return DirectCredentials{std::string(line.substr(0, hostEnd)),
                             {std::string(line.substr(userStart, colon - userStart)),
                              std::string(line.substr(colon + 1))}};
  };
  if (hostEnd < line.size() && line[hostEnd] == '(') {
    // Tries the last ")" first and backs off. "h(a) b) u:p" has realm "a) b"; in "h(a) u:p)"
    // nothing follows the last ")", so the one before it is used, giving realm "a" and password
    // "p)".
    for (auto close = line.rfind(')'); close != std::string_view::npos && close > hostEnd;
         close = line.rfind(')', close - 1)) {
      std::string_view realm = line.substr(hostEnd + 1, close - hostEnd - 1);
      if (holdsLineTerminator(realm)) continue;
      if (auto entry = secretAt(close + 1)) {
        entry->realm = std::string(realm);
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
  std::string_view rest(text);
  while (!rest.empty()) {
    // Lines end at "\n", "\r" or "\r\n".
    std::size_t end = std::min(rest.find_first_of("\r\n"), rest.size());
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end);
    if (rest.starts_with("\r\n")) {
      rest.remove_prefix(2);
    } else if (!rest.empty()) {
      rest.remove_prefix(1);
    }
    // Trimming comes before the "#" test, so an indented comment line is skipped too.
    line.remove_prefix(leadingSpaceChars(line));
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
    // The size test must come first: for a shorter key the unsigned subtraction would wrap and
    // compare would throw.
    if (key.size() < suffix.size() ||
        key.compare(key.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    // "my.repo.username" gives "my.repo", so names may contain dots.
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
    // Looked up before the host, so when both are missing the error names the password.
    std::string password = required("password");
    DirectCredentials entry{required("host"), {user, password}};
    // A realm that is present but empty is still set, which differs from having none: forUrl then
    // wants an empty realm from the server.
    if (auto realm = table.find(name + ".realm"); realm != table.end()) entry.realm = realm->second;
    entry.matchHost = flag("auto", true);
    entry.httpsOnly = flag("https-only", false);
    entry.passOnRedirect = flag("pass-on-redirect", false);
    out.push_back(std::move(entry));
  }
  return out;
}

std::vector<DirectCredentials> fromEnv(const EnvMap& env) {
  // A value here replaces the configuration folder entirely, even when it names a file that cannot
  // be read. Neither "/" nor "file:" can begin a valid inline line, so the forms do not clash.
  if (const std::string* v = env.findNonEmpty("COURSIER_CREDENTIALS")) {
    // Inline, the last password keeps its trailing blanks; a file path is trimmed.
    std::string value = v->substr(leadingSpaceChars(*v));
    std::string path(Text::trimBlanks(value));
    if (path.rfind("file:", 0) == 0) {
      path = path.substr(5);
      // "file:///x" and "file:/x" both name /x.
      if (path.rfind("//", 0) == 0) {
        auto slash = path.find('/', 2);
        if (slash == std::string::npos) return {};  // "file://host" names no file
        path = path.substr(slash);
      }
      return fromFile(path);
    }
    if (path.rfind('/', 0) == 0) return fromFile(path);
    return parseInline(value);
  }
  std::filesystem::path dir;
  if (const std::string* v = env.findNonEmpty("COURSIER_CONFIG_DIR")) {
    // Used as it stands, whereas the other two folders get "coursier" appended.
    dir = *v;
  } else if (const std::string* x = env.findNonEmpty("XDG_CONFIG_HOME")) {
    dir = std::filesystem::path(*x) / "coursier";
  } else if (const std::string* h = env.findNonEmpty("HOME")) {
    dir = std::filesystem::path(*h) / ".config" / "coursier";
  } else {
    return {};
  }
  // Read first, so its entries win over those in credentials/ when both match.
  std::vector<DirectCredentials> out = fromFile(dir / "credentials.properties");
  std::vector<std::filesystem::path> more;
  std::error_code ec;
  // With the error code overloads a missing folder just skips the loop, and an error midway keeps
  // the names found so far.
  for (auto it = std::filesystem::directory_iterator(dir / "credentials", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!name.starts_with(".") && name.ends_with(".properties")) more.push_back(it->path());
  }
  // Directory order is unspecified; sorting keeps the first match the same from run to run.
  std::sort(more.begin(), more.end());
  for (const auto& file : more) {
    std::error_code typeError;
    if (!std::filesystem::is_regular_file(file, typeError)) continue;
    for (auto& entry : fromFile(file)) out.push_back(std::move(entry));
  }
  return out;
}

// Schemes other than https and http are refused, whatever the entry says.
bool allowsScheme(const DirectCredentials& entry, const std::string& url) {
  std::string scheme = schemeOf(url);
  return scheme == "https" || (scheme == "http" && !entry.httpsOnly);
}

const DirectCredentials* forUrl(const std::vector<DirectCredentials>& all, const std::string& url,
                                const std::optional<std::string>& realm) {
  for (const auto& c : all) {
    // An entry with realm "R" is passed over while realm is nullopt and picked once it is exactly
    // "R"; one without a realm fits in both cases. The returned pointer lasts only as long as all
    // is left unchanged.
    if (c.matchHost && allowsScheme(c, url) && sameHost(c, url) && (!c.realm || c.realm == realm))
      return &c;
  }
  return nullptr;
}

const DirectCredentials* forUser(const std::vector<DirectCredentials>& all, const std::string& url,
                                 const std::string& user) {
  for (const auto& c : all) {
    // The user name must match exactly, case included, unlike the host. Entries with matchHost
    // false, which forUrl skips, can be found here.
    if (allowsScheme(c, url) && sameHost(c, url) && c.authentication.user == user) return &c;
  }
  return nullptr;
}

}  // namespace vorn::resolver::Credentials
