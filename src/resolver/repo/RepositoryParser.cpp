#include "resolver/repo/RepositoryParser.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "resolver/cache/Url.hpp"
#include "shared/Text.hpp"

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

struct UrlWithCredentials {
  std::string url;
  std::optional<Authentication> authentication;
};

// Checks the text is a URL and moves "user:password@" out of it, so that the credentials never
// reach a cache path, a log line or an error text.
std::variant<UrlWithCredentials, std::string> readUrl(const std::string& text) {
  std::string scheme = schemeOf(text);
  if (scheme.empty()) {
    std::string shown = maskPassword(text);
    return "Error parsing URL " + shown + " (no protocol: " + shown + ")";
  }
  std::string lowered = Text::toLowerAscii(scheme);
  static constexpr std::array<const char*, 5> kKnown = {"http", "https", "file", "ftp", "jar"};
  bool known = false;
  for (const char* k : kKnown) known = known || lowered == k;
  if (!known) {
    return "Error parsing URL " + maskPassword(text) + " (unknown protocol: " + lowered + ")";
  }
  UrlWithCredentials out{text, std::nullopt};
  // Only credentials are taken out, found where libcurl finds them (after one to three
  // slashes); a root without them stays exactly as written, whatever bytes its path holds.
  // One libcurl cannot read would send its "user:password@" nowhere but into a cache path or
  // a message, so it is refused.
  if (!hasUserInfo(text)) return out;
  auto url = Url::parse(text);
  if (!url) return "Error parsing URL " + maskPassword(text) + " (malformed URL)";
  out.url = url->withoutUserInfo();  // a bare "@" goes as well
  if (!url->user()) return out;
  out.authentication = Authentication{*url->user(), url->password().value_or(""), !url->password()};
  return out;
}

MavenRepository maven(std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return MavenRepository{std::move(root), std::nullopt};
}

// An Ivy repository under root with the default pattern, as coursier's named ones are.
IvyRepository ivy(const std::string& root) {
  return IvyRepository{root + kDefaultIvyPattern, std::nullopt, std::nullopt};
}

// The URL of text; a text without a scheme that holds a "/" names a local folder, as coursier
// accepts it: given as the "file:" URL of its absolute path, unless it names a file that is
// not a folder. The error text otherwise.
std::variant<UrlWithCredentials, std::string> readUrlOrFolder(const std::string& text) {
  auto url = readUrl(text);
  auto* error = std::get_if<std::string>(&url);
  // A text with a scheme coursier knows no handler for ("s3://...") stays an error here: taking
  // it for a folder named "s3:" would only fail later, and further from its cause.
  if (!error || text.find('/') == std::string::npos || !schemeOf(text).empty()) return url;
  std::error_code ec;
  std::filesystem::path path(text);
  if (std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec)) {
    return *error + ", and " + maskPassword(text) + " not a directory";
  }
  std::string absolute = std::filesystem::absolute(path, ec).string();
  // "//srv/m2" is the folder /srv/m2, but "file://srv/m2" would name a host "srv".
  const std::size_t slashes = std::min(absolute.find_first_not_of('/'), absolute.size());
  if (slashes > 1) absolute.erase(0, slashes - 1);
  return UrlWithCredentials{"file:" + absolute, std::nullopt};
}

// The named Maven repositories.
constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
    {"central", "https://repo1.maven.org/maven2"},
    {"scala-integration", "https://scala-ci.typesafe.com/artifactory/scala-integration"},
    {"scala-nightlies", "https://scala-ci.typesafe.com/artifactory/scala-integration"},
    {"jitpack", "https://jitpack.io"},
    {"clojars", "https://repo.clojars.org"},
    {"jcenter", "https://jcenter.bintray.com"},
    {"google", "https://maven.google.com"},
    {"gcs", "https://maven-central.storage-download.googleapis.com/maven2"},
    {"gcs-eu", "https://maven-central-eu.storage-download.googleapis.com/maven2"},
    {"gcs-asia", "https://maven-central-asia.storage-download.googleapis.com/maven2"},
};

// "prefix:NAME": the repository at base + NAME, a Maven one or an Ivy one with the default
// pattern. "typesafe:ivy-" comes before "typesafe:".
struct Prefixed {
  std::string_view prefix;
  std::string_view base;
  bool ivy = false;
};
constexpr Prefixed kPrefixed[] = {
    {"central:", "https://central.sonatype.com/repository/"},
    {"sonatype:", "https://oss.sonatype.org/content/repositories/"},
    {"sonatype-s01:", "https://s01.oss.sonatype.org/content/repositories/"},
    {"typesafe:ivy-", "https://repo.typesafe.com/typesafe/ivy-", true},
    {"typesafe:", "https://repo.typesafe.com/typesafe/"},
    {"sbt-maven:", "https://repo.scala-sbt.org/scalasbt/maven-"},
    {"sbt-plugin:", "https://repo.scala-sbt.org/scalasbt/sbt-plugin-", true},
    {"apache:", "https://repository.apache.org/content/repositories/"},
};

// The repositories under the user's home folder.
std::optional<Repository> local(const std::string& text, const EnvMap& env) {
  if (text == "ivy2Local" || text == "ivy2local") {
    return Repository(ivy("file:" + home(env) + "/.ivy2/local/"));
  }
  if (text == "ivy2Cache" || text == "ivy2cache") {
    const std::string root = "file:" + home(env) + "/.ivy2/cache/(scala_[scalaVersion]/)" +
                             "(sbt_[sbtVersion]/)[organisation]/[module]/";
    return Repository(IvyRepository{root + "[type]s/[artifact]-[revision](-[classifier]).[ext]",
                                    root + "[type]-[revision](-[classifier]).[ext]", std::nullopt});
  }
  if (text == "m2Local" || text == "m2local") {
    return Repository(maven("file:" + home(env) + "/.m2/repository"));
  }
  return std::nullopt;
}

// A named repository, a "prefix:NAME" one, or bintray's; nullopt for any other text.
std::optional<Repository> named(const std::string& text) {
  for (const auto& [name, root] : kNamed) {
    if (text == name) return Repository(maven(std::string(root)));
  }
  for (const auto& p : kPrefixed) {
    if (!text.starts_with(p.prefix)) continue;
    std::string root = std::string(p.base) + text.substr(p.prefix.size());
    return p.ivy ? Repository(ivy(root + "/")) : Repository(maven(std::move(root)));
  }
  if (text.starts_with("bintray:")) {
    // coursier looks for the "/" in the whole string, prefix included.
    return Repository(maven("https://dl.bintray.com/" + text.substr(8) +
                            (text.find('/') == std::string::npos ? "/maven" : "")));
  }
  if (text.starts_with("bintray-ivy:")) {
    std::string id = text.substr(12);
    while (!id.empty() && id.back() == '/') id.pop_back();
    return Repository(ivy("https://dl.bintray.com/" + id + "/"));
  }
  return std::nullopt;
}

// "ivy:PATTERN" or "ivy:PATTERN|METADATA-PATTERN".
std::variant<Repository, std::string> ivyPattern(const std::string& text) {
  std::string pattern = text.substr(4);
  std::optional<std::string> metadata;
  if (auto bar = pattern.find('|'); bar != std::string::npos) {
    metadata = pattern.substr(bar + 1);
    pattern = pattern.substr(0, bar);
  }
  auto url = readUrlOrFolder(pattern);
  if (auto* error = std::get_if<std::string>(&url)) return *error;
  auto& parsed = std::get<UrlWithCredentials>(url);
  if (metadata) {
    auto m = readUrl(*metadata);
    if (auto* error = std::get_if<std::string>(&m)) return *error;
    metadata = std::get<UrlWithCredentials>(m).url;
  }
  return Repository(IvyRepository{parsed.url, metadata, parsed.authentication});
}

std::variant<Repository, std::string> repositoryOrError(const std::string& text,
                                                        const EnvMap& env) {
  if (auto repo = local(text, env)) return *repo;
  if (auto repo = named(text)) return *repo;
  if (text.starts_with("ivy:")) return ivyPattern(text);
  auto url = readUrlOrFolder(text);
  if (auto* error = std::get_if<std::string>(&url)) return *error;
  auto& parsed = std::get<UrlWithCredentials>(url);
  MavenRepository repo = maven(parsed.url);
  repo.authentication = parsed.authentication;
  return Repository(std::move(repo));
}

}  // namespace

Result<Repository> repository(const std::string& text, const EnvMap& env) {
  auto one = repositoryOrError(text, env);
  if (auto* error = std::get_if<std::string>(&one)) return Result<Repository>::Failure{*error};
  return Result<Repository>::Success{std::get<Repository>(std::move(one))};
}

Parsed repositories0(const std::vector<std::string>& texts, const EnvMap& env) {
  Parsed out;
  for (const auto& text : texts) {
    auto one = repository(text, env);
    if (const auto* failure = one.failure()) {
      out.errors.push_back(failure->error);
    } else {
      out.repositories.push_back(std::move(one).get());
    }
  }
  if (!out.ok()) out.repositories.clear();
  return out;
}

}  // namespace vorn::resolver::RepositoryParser
