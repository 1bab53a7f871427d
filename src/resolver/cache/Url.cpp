#include "resolver/cache/Url.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "shared/DecimalText.hpp"
#include "shared/Text.hpp"

namespace vorn::resolver {
namespace {

struct UrlHandleFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleFree>;

std::optional<std::string> part(CURLU* handle, CURLUPart which) {
  char* value = nullptr;
  if (curl_url_get(handle, which, &value, 0) != CURLUE_OK || !value) return std::nullopt;
  std::string out = value;
  curl_free(value);
  return out;
}

// The ":" ending a scheme that starts at i ("https:" in "https://h"), or npos. libcurl takes
// a digit first as well ("2http://h").
std::size_t schemeColon(std::string_view text, std::size_t i) {
  if (i >= text.size() || !std::isalnum(static_cast<unsigned char>(text[i])))
    return std::string_view::npos;
  for (++i; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == ':') return i;
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') break;
  }
  return std::string_view::npos;
}

// Where the authority starts in a text that begins "scheme:" (or nested ones, as in
// "jar:http://"): after all the slashes that follow (libcurl reads one to three alike); nullopt
// when no slash follows.
std::optional<std::size_t> authorityAfterSlashes(std::string_view text) {
  for (std::size_t i = 0;;) {
    std::size_t colon = schemeColon(text, i);
    if (colon == std::string_view::npos) return std::nullopt;
    i = colon + 1;
    if (i < text.size() && text[i] == '/')
      return std::min(text.find_first_not_of('/', i), text.size());
  }
}

std::size_t authorityEnd(std::string_view text, std::size_t start) {
  if (start >= text.size()) return text.size();
  auto end = text.find_first_of("/?#", start);
  return end == std::string_view::npos ? text.size() : end;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  // libcurl would read only up to a NUL byte, and the parts would not be where they seem.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  UrlHandle handle(curl_url());
  if (!handle) return std::nullopt;
  std::string owned(text);
  // As written: any scheme, ".." segments kept (the cache path refuses them with its own
  // message), blanks allowed (they are escaped in cache paths).
  unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS | CURLU_ALLOW_SPACE;
  if (curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), flags) != CURLUE_OK) {
    return std::nullopt;
  }
  Url url;
  url.text_ = std::move(owned);
  url.scheme_ = part(handle.get(), CURLUPART_SCHEME).value_or("");
  url.user_ = part(handle.get(), CURLUPART_USER);
  url.password_ = part(handle.get(), CURLUPART_PASSWORD);
  url.host_ = part(handle.get(), CURLUPART_HOST).value_or("");
  if (auto port = part(handle.get(), CURLUPART_PORT)) {
    if (auto n = DecimalText::parseInt32(*port)) url.port_ = *n;
  }
  // libcurl has checked the authority; find where its pieces sit in the text as given.
  const std::string& t = url.text_;
  std::size_t start = t.find(':') + 1;
  if (url.scheme_ == "file") {
    // Only "file://host/..." has an authority, and libcurl allows no user in it.
    const bool authority = t.compare(start, 2, "//") == 0;
    if (authority) start += 2;
    url.restStart_ = authority ? authorityEnd(t, start) : start;
    url.userInfoStart_ = url.userInfoEnd_ = start;
    return url;
  }
  // Any other scheme: after the one to three slashes libcurl took, up to its first "@".
  start = std::min(t.find_first_not_of('/', start), t.size());
  url.restStart_ = authorityEnd(t, start);
  url.userInfoStart_ = url.userInfoEnd_ = start;
  if (auto at = t.find('@', start); at != std::string::npos && at < url.restStart_) {
    url.hasUserInfo_ = true;
    url.userInfoEnd_ = at;
  }
  // "@host" and ":@host" name nobody.
  if (url.user_ && url.user_->empty() && url.password_.value_or("").empty()) {
    url.user_.reset();
    url.password_.reset();
  }
  return url;
}

std::string Url::rest() const { return text_.substr(restStart_); }

std::string Url::withoutUserInfo() const {
  if (!hasUserInfo_) return text_;
  return text_.substr(0, userInfoStart_) + text_.substr(userInfoEnd_ + 1);
}

std::string Url::masked() const {
  if (!password_ || password_->empty()) return text_;
  std::size_t colon = text_.find(':', userInfoStart_);
  if (colon == std::string::npos || colon >= userInfoEnd_) return text_;
  return text_.substr(0, colon + 1) + "****" + text_.substr(userInfoEnd_);
}

bool hasUserInfo(std::string_view text) {
  // A file URL has an authority only after "file://", as Url::parse reads it.
  if (text.size() >= 5 && Text::toLowerAscii(std::string(text.substr(0, 5))) == "file:") {
    if (text.substr(5, 2) != "//") return false;
    return text.substr(7, authorityEnd(text, 7) - 7).find('@') != std::string_view::npos;
  }
  std::size_t start = authorityAfterSlashes(text).value_or(0);
  std::size_t end = authorityEnd(text, start);
  return start < end && text.substr(start, end - start).find('@') != std::string_view::npos;
}

std::string maskPassword(const std::string& text) {
  if (auto url = Url::parse(text); url && url->password()) return url->masked();
  // Not a URL to libcurl: the same rule on the text itself, as a password must not reach an
  // error text either way. Without slashes after a scheme ("https:u:pw@h", "u:pw@h/x") it is
  // unclear which colon is the scheme's, so everything from the first one is masked.
  std::size_t start = authorityAfterSlashes(text).value_or(0);
  std::size_t end = authorityEnd(text, start);
  auto at = text.rfind('@', end == 0 ? 0 : end - 1);
  if (at == std::string::npos || at < start || at >= end) return text;
  auto colon = text.find(':', start);
  if (colon == std::string::npos || colon >= at || colon + 1 == at) return text;
  return text.substr(0, colon + 1) + "****" + text.substr(at);
}

}  // namespace vorn::resolver
