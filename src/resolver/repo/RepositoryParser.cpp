#include "resolver/repo/RepositoryParser.hpp"

#include <array>
#include <cctype>

namespace vorn::resolver::RepositoryParser {
namespace {

std::string home(const EnvMap& env) {
  const std::string* h = env.find("HOME");
  return h ? *h : "";
}

// The scheme of a URL as java.net.URL reads it, or "" when the text has none.
std::string schemeOf(const std::string& text) {
  auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return "";
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return "";
  for (std::size_t i = 1; i < colon; ++i) {
    char c = text[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return "";
    }
  }
  return text.substr(0, colon);
}

// The text with the password of a "user:password@" part replaced by "****", for error texts:
// a string that fails to parse may still hold a real password, and errors are printed.
std::string withoutPassword(const std::string& text) {
  auto scheme = text.find("://");
  std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  auto end = text.find_first_of("/?#", start);
  auto at = text.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at == std::string::npos || at < start) return text;
  auto colon = text.find(':', start);
  if (colon == std::string::npos || colon >= at || colon + 1 == at) return text;
  return text.substr(0, colon + 1) + "****" + text.substr(at);
}

struct UrlWithCredentials {
  std::string url;
  std::optional<Authentication> authentication;
};

// Checks the text is a URL and moves "user:password@" out of it, so that the credentials never
// reach a cache path, a log line or an error text.
std::variant<UrlWithCredentials, std::string> readUrl(const std::string& text) {
  std::string scheme = schemeOf(text);
  if (scheme.empty()) {
    std::string shown = withoutPassword(text);
    return "Error parsing URL " + shown + " (no protocol: " + shown + ")";
  }
  std::string lowered = scheme;
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static constexpr std::array<const char*, 5> kKnown = {"http", "https", "file", "ftp", "jar"};
  bool known = false;
  for (const char* k : kKnown) known = known || lowered == k;
  if (!known) {
    return "Error parsing URL " + withoutPassword(text) + " (unknown protocol: " + lowered + ")";
  }
  UrlWithCredentials out{text, std::nullopt};
  auto authorityStart = text.find("://");
  if (authorityStart == std::string::npos) return out;
  authorityStart += 3;
  auto authorityEnd = text.find_first_of("/?#", authorityStart);
  std::string authority = text.substr(authorityStart, authorityEnd == std::string::npos
                                                          ? std::string::npos
                                                          : authorityEnd - authorityStart);
  auto at = authority.rfind('@');
  if (at == std::string::npos) return out;
  std::string userInfo = authority.substr(0, at);
  auto colon = userInfo.find(':');
  Authentication auth{userInfo.substr(0, colon),
                      colon == std::string::npos ? "" : userInfo.substr(colon + 1)};
  out.url = text.substr(0, authorityStart) + authority.substr(at + 1) +
            (authorityEnd == std::string::npos ? "" : text.substr(authorityEnd));
  out.authentication = std::move(auth);
  return out;
}

MavenRepository maven(std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return MavenRepository{std::move(root), std::nullopt};
}

}  // namespace

std::variant<Repository, std::string> repository(const std::string& text, const EnvMap& env) {
  if (text == "central") return Repository(maven("https://repo1.maven.org/maven2"));
  if (text == "jitpack") return Repository(maven("https://jitpack.io"));
  if (text == "google") return Repository(maven("https://maven.google.com"));
  if (text == "clojars") return Repository(maven("https://repo.clojars.org"));
  if (text.rfind("sonatype:", 0) == 0) {
    return Repository(maven("https://oss.sonatype.org/content/repositories/" + text.substr(9)));
  }
  if (text.rfind("apache:", 0) == 0) {
    return Repository(
        maven("https://repository.apache.org/content/repositories/" + text.substr(7)));
  }
  if (text == "ivy2Local" || text == "ivy2local") {
    return Repository(IvyRepository{"file:" + home(env) + "/.ivy2/local/" + kDefaultIvyPattern,
                                    std::nullopt, std::nullopt});
  }
  if (text == "m2Local" || text == "m2local") {
    return Repository(maven("file:" + home(env) + "/.m2/repository"));
  }
  if (text.rfind("ivy:", 0) == 0) {
    std::string pattern = text.substr(4);
    std::optional<std::string> metadata;
    if (auto bar = pattern.find('|'); bar != std::string::npos) {
      metadata = pattern.substr(bar + 1);
      pattern = pattern.substr(0, bar);
    }
    auto url = readUrl(pattern);
    if (auto* error = std::get_if<std::string>(&url)) return *error;
    auto& parsed = std::get<UrlWithCredentials>(url);
    if (metadata) {
      auto m = readUrl(*metadata);
      if (auto* error = std::get_if<std::string>(&m)) return *error;
      metadata = std::get<UrlWithCredentials>(m).url;
    }
    return Repository(IvyRepository{parsed.url, metadata, parsed.authentication});
  }
  auto url = readUrl(text);
  if (auto* error = std::get_if<std::string>(&url)) return *error;
  auto& parsed = std::get<UrlWithCredentials>(url);
  MavenRepository repo = maven(parsed.url);
  repo.authentication = parsed.authentication;
  return Repository(std::move(repo));
}

Parsed repositories0(const std::vector<std::string>& texts, const EnvMap& env) {
  Parsed out;
  for (const auto& text : texts) {
    auto one = repository(text, env);
    if (auto* error = std::get_if<std::string>(&one)) {
      out.errors.push_back(*error);
    } else {
      out.repositories.push_back(std::get<Repository>(std::move(one)));
    }
  }
  if (!out.ok()) out.repositories.clear();
  return out;
}

}  // namespace vorn::resolver::RepositoryParser
