// The credentials readers on one input: the inline form (each line checked against coursier's
// own pattern, run by std::regex), the properties form, and the proxies of a settings.xml,
// whose proxy URL must read back as the host and port it was built from.
#include <regex>
#include <sstream>
#include <string>

#include "FuzzSupport.hpp"
#include "resolver/cache/Credentials.hpp"
#include "resolver/cache/ProxySetup.hpp"
#include "resolver/cache/Url.hpp"
#include "shared/Text.hpp"

namespace {

using namespace vorn;
using namespace vorn::resolver;

// What the pattern gives for one line, leading blanks already dropped.
std::optional<DirectCredentials> byPattern(const std::string& line) {
  static const std::regex pattern(R"(([a-zA-Z0-9.-]*)(\(.*\))?[ ]+([^ :][^:]*):(.*))");
  std::smatch m;
  if (!std::regex_match(line, m, pattern)) return std::nullopt;
  DirectCredentials out{m[1].str(), {m[3].str(), m[4].str()}};
  if (m[2].matched) out.realm = m[2].str().substr(1, m[2].length() - 2);
  return out;
}

// Lines the regex engine reads as the pattern's own engine does: short (its backtracking
// recurses), no line or paragraph separator (its "." works on bytes), no other space character
// than the blank first (those are dropped before the pattern), no line end.
bool comparable(const std::string& line) {
  if (line.size() > 200 || line.find_first_of("\r") != std::string::npos) return false;
  for (const char* t : {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"})
    if (line.find(t) != std::string::npos) return false;
  auto first = line.find_first_not_of(' ');
  return first == std::string::npos || static_cast<unsigned char>(line[first]) < 0x80;
}

void checkInline(const std::string& input) {
  std::vector<DirectCredentials> all;
  if (!fuzz::expectErrorFamily("Credentials::parseInline",
                               [&] { all = Credentials::parseInline(input); }))
    fuzz::finding("parseInline threw");
  for (const auto& line : fuzz::split(input, '\n')) {
    if (!comparable(line)) continue;
    std::vector<DirectCredentials> got = Credentials::parseInline(line);
    std::string rest = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    std::optional<DirectCredentials> expected;
    if (!rest.empty() && rest[0] != '#') expected = byPattern(rest);
    if (got.size() > 1 || got.empty() != !expected || (expected && got[0] != *expected))
      fuzz::finding("the inline line reads otherwise than coursier's pattern: " + line);
  }
}

void checkProxy(const std::string& input) {
  std::ostringstream warnings;
  std::optional<ProxySettings> proxy;
  if (!fuzz::expectErrorFamily("parseMavenProxy",
                               [&] { proxy = parseMavenProxy(input, "settings.xml", warnings); }))
    fuzz::finding("parseMavenProxy threw");
  if (!proxy) return;
  auto url = Url::parse(proxy->url());
  if (!url || Text::toLowerAscii(url->host()) != Text::toLowerAscii(proxy->host) ||
      url->port() != proxy->port || url->user() || !url->rest().empty()) {
    fuzz::finding("the proxy URL reads back otherwise: " + proxy->url());
  }
  for (const auto& host : proxy->nonProxyHosts) (void)proxy->bypasses(host);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string input = vorn::fuzz::text(data, size);
  checkInline(input);
  vorn::fuzz::expectErrorFamily("Credentials::parseProperties", [&] {
    (void)Credentials::parseProperties(input, "fuzz.properties");
  });
  checkProxy(input);
  return 0;
}
