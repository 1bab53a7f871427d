// Each line of the input as a URL. Whatever libcurl reads as a password never shows: not in
// the URL without its user info, nor its masked form, nor the cache path, nor the root or the
// error text of the repository string. To tell the password from equal bytes elsewhere, it is
// replaced by a marker the rest of the line does not hold.
#include <optional>
#include <string>
#include <string_view>

#include "FuzzSupport.hpp"
#include "resolver/cache/CachePath.hpp"
#include "resolver/cache/Url.hpp"
#include "resolver/repo/RepositoryParser.hpp"

namespace {

using namespace vorn;
using namespace vorn::resolver;

constexpr std::string_view kSecret = "Zq7SECRETxK";

void hidden(const std::string& where, const std::string& text) {
  if (text.find(kSecret) != std::string::npos) {
    fuzz::finding("the password shows in " + where + ": " + text);
  }
}

std::size_t occurrences(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The line with its password replaced by the marker, when libcurl reads it back so.
std::optional<Url> planted(const std::string& line, const Url& url) {
  const std::string written = ":" + *url.password() + "@";
  auto at = line.find(written);
  if (at == std::string::npos) return std::nullopt;
  std::string text =
      line.substr(0, at + 1) + std::string(kSecret) + line.substr(at + written.size() - 1);
  if (occurrences(text, kSecret) != 1) return std::nullopt;
  std::optional<Url> again;
  if (!fuzz::expectErrorFamily("Url::parse(planted)", [&] { again = Url::parse(text); }))
    return std::nullopt;
  if (!again || again->password() != std::string(kSecret)) return std::nullopt;
  return again;
}

// A repository string that is this URL (or an Ivy pattern under it): its password goes into
// the repository's credentials, and nowhere else.
void checkRepository(const std::string& text) {
  const EnvMap env{{"HOME", "/nonexistent/home"}};
  std::optional<Result<Repository>> parsed;
  if (!fuzz::expectErrorFamily("RepositoryParser::repository",
                               [&] { parsed = RepositoryParser::repository(text, env); }))
    return;
  if (const auto* failure = parsed->failure()) return hidden("a repository error", failure->error);
  const Repository& repository = parsed->success()->value;
  hidden("a repository", toString(repository));
  const std::optional<Authentication>* authentication = nullptr;
  if (auto* maven = std::get_if<MavenRepository>(&repository)) {
    hidden("a repository root", maven->root);
    authentication = &maven->authentication;
  } else {
    const auto& ivy = std::get<IvyRepository>(repository);
    hidden("an Ivy pattern", ivy.pattern);
    hidden("an Ivy metadata pattern", ivy.metadataPattern.value_or(""));
    authentication = &ivy.authentication;
  }
  if (!*authentication || (*authentication)->password != kSecret)
    fuzz::finding("the repository lost its password: " + text);
}

// The repository strings a URL is given as: named repositories ("central:NAME") take what
// follows as a name, so only URL schemes count here.
bool urlScheme(const Url& url) {
  return url.scheme() == "http" || url.scheme() == "https" || url.scheme() == "ftp";
}

void checkLine(const std::string& line) {
  std::optional<Url> url;
  if (!fuzz::expectErrorFamily("Url::parse", [&] { url = Url::parse(line); })) return;
  (void)maskPassword(line);
  (void)hasUserInfo(line);
  if (!url) return;
  // What is left once the user info is out carries none.
  const std::string bare = url->withoutUserInfo();
  if (auto again = Url::parse(bare); again && (again->user() || again->password()))
    fuzz::finding("user info left after taking it out: " + line + " -> " + bare);
  if (!url->password() || url->password()->empty()) return;
  auto secret = planted(line, *url);
  if (!secret) return;
  const std::string text = secret->text();
  hidden("the URL without user info", secret->withoutUserInfo());
  hidden("the masked URL", secret->masked());
  hidden("the masked text", maskPassword(text));
  try {
    hidden("the cache path",
           CachePath::localFile("/cache", secret->withoutUserInfo(), secret->user()).string());
  } catch (const Error&) {
    // A URL with no cache path is refused before anything reaches the disk.
  }
  if (!urlScheme(*secret)) return;
  checkRepository(text);
  // "|" would start the metadata pattern.
  if (text.find('|') == std::string::npos)
    checkRepository("ivy:" + text + "/[organisation]/[module]/[revision]/[artifact].[ext]");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  for (const auto& line : vorn::fuzz::split(vorn::fuzz::text(data, size), '\n')) checkLine(line);
  return 0;
}
