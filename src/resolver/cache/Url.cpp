#include "resolver/cache/Url.hpp"

#include <curl/curl.h>

#include <memory>

#include "shared/DecimalText.hpp"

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

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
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
  if (t.compare(start, 2, "//") == 0) {
    start += 2;
    std::size_t end = t.find_first_of("/?#", start);
    if (end == std::string::npos) end = t.size();
    url.restStart_ = end;
    url.userInfoStart_ = url.userInfoEnd_ = start;
    if (url.user_) {
      std::size_t at = t.rfind('@', end - 1);
      if (at != std::string::npos && at >= start) url.userInfoEnd_ = at;
    }
  } else {
    url.restStart_ = url.userInfoStart_ = url.userInfoEnd_ = start;
  }
  return url;
}

std::string Url::rest() const { return text_.substr(restStart_); }

std::string Url::withoutUserInfo() const {
  if (userInfoEnd_ == userInfoStart_) return text_;
  return text_.substr(0, userInfoStart_) + text_.substr(userInfoEnd_ + 1);
}

std::string Url::masked() const {
  if (!password_ || password_->empty()) return text_;
  std::size_t colon = text_.find(':', userInfoStart_);
  if (colon == std::string::npos || colon >= userInfoEnd_) return text_;
  return text_.substr(0, colon + 1) + "****" + text_.substr(userInfoEnd_);
}

std::string maskPassword(const std::string& text) {
  if (auto url = Url::parse(text); url && url->password()) return url->masked();
  // Not a URL to libcurl ("user:pass@host/x" has no "//"): the same rule on the text itself,
  // as a password must not reach an error text either way.
  auto scheme = text.find("://");
  std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  auto end = text.find_first_of("/?#", start);
  auto at = text.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at == std::string::npos || at < start) return text;
  auto colon = text.find(':', start);
  if (colon == std::string::npos || colon >= at || colon + 1 == at) return text;
  return text.substr(0, colon + 1) + "****" + text.substr(at);
}

}  // namespace vorn::resolver
