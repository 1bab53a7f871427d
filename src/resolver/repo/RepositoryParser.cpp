#include "resolver/repo/RepositoryParser.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string_view>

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

}  // namespace

std::variant<Repository, std::string> repository(const std::string& text, const EnvMap& env) {
  auto after = [&](std::string_view prefix) -> std::optional<std::string> {
    if (text.rfind(prefix, 0) != 0) return std::nullopt;
    return text.substr(prefix.size());
  };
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
  if (text == "central") return Repository(maven("https://repo1.maven.org/maven2"));
  if (auto name = after("central:")) {
    return Repository(maven("https://central.sonatype.com/repository/" + *name));
  }
  if (auto name = after("sonatype:")) {
    return Repository(maven("https://oss.sonatype.org/content/repositories/" + *name));
  }
  if (auto name = after("sonatype-s01:")) {
    return Repository(maven("https://s01.oss.sonatype.org/content/repositories/" + *name));
  }
  if (auto id = after("bintray:")) {
    // coursier looks for the "/" in the whole string, prefix included.
    return Repository(maven("https://dl.bintray.com/" + *id +
                            (text.find('/') == std::string::npos ? "/maven" : "")));
  }
  if (auto id = after("bintray-ivy:")) {
    while (!id->empty() && id->back() == '/') id->pop_back();
    return Repository(ivy("https://dl.bintray.com/" + *id + "/"));
  }
  if (auto id = after("typesafe:ivy-")) {
    return Repository(ivy("https://repo.typesafe.com/typesafe/ivy-" + *id + "/"));
  }
  if (auto id = after("typesafe:")) {
    return Repository(maven("https://repo.typesafe.com/typesafe/" + *id));
  }
  if (auto id = after("sbt-maven:")) {
    return Repository(maven("https://repo.scala-sbt.org/scalasbt/maven-" + *id));
  }
  if (auto id = after("sbt-plugin:")) {
    return Repository(ivy("https://repo.scala-sbt.org/scalasbt/sbt-plugin-" + *id + "/"));
  }
  if (text == "scala-integration" || text == "scala-nightlies") {
    return Repository(maven("https://scala-ci.typesafe.com/artifactory/scala-integration"));
  }
  if (text == "jitpack") return Repository(maven("https://jitpack.io"));
  if (text == "clojars") return Repository(maven("https://repo.clojars.org"));
  if (text == "jcenter") return Repository(maven("https://jcenter.bintray.com"));
  if (text == "google") return Repository(maven("https://maven.google.com"));
  if (text == "gcs") {
    return Repository(maven("https://maven-central.storage-download.googleapis.com/maven2"));
  }
  if (text == "gcs-eu") {
    return Repository(maven("https://maven-central-eu.storage-download.googleapis.com/maven2"));
  }
  if (text == "gcs-asia") {
    return Repository(maven("https://maven-central-asia.storage-download.googleapis.com/maven2"));
  }
  if (auto id = after("apache:")) {
    return Repository(maven("https://repository.apache.org/content/repositories/" + *id));
  }
  if (text.rfind("ivy:", 0) == 0) {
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
  auto url = readUrlOrFolder(text);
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
