// A URL taken apart by libcurl's parser (curl_url): the one place the resolver splits URLs.
// The parts are kept as written (nothing decoded), so cache paths built from them stay the same.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn::resolver {

class Url {
 public:
  // Any absolute URL, of any scheme ("file:/a" included); nullopt when libcurl refuses it (no
  // scheme, a port past 65535, a control character).
  static std::optional<Url> parse(std::string_view text);

  const std::string& text() const { return text_; }      // as given
  const std::string& scheme() const { return scheme_; }  // lower case
  const std::optional<std::string>& user() const { return user_; }
  const std::optional<std::string>& password() const { return password_; }  // "" for "u:@"
  const std::string& host() const { return host_; }  // "[::1]" for IPv6, "" for "file:/a"
  const std::optional<int>& port() const { return port_; }
  // Everything after the authority as written: path, "?query", "#fragment" ("" when none).
  std::string rest() const;

  // The authority is what follows the one to three slashes after the scheme (libcurl reads
  // "https:/h", "https://h" and "https:///h" alike); "@h" and ":@h" name no user.
  // The text without "user[:password]@" (or a bare "@"); every other character unchanged.
  std::string withoutUserInfo() const;
  // The text with the password (if any) replaced by "****", for messages.
  std::string masked() const;

 private:
  Url() = default;
  std::string text_;
  std::string scheme_;
  std::optional<std::string> user_;
  std::optional<std::string> password_;
  std::string host_;
  std::optional<int> port_;
  std::size_t userInfoStart_ = 0;  // in text_: the first character of the user
  std::size_t userInfoEnd_ = 0;    // the "@" (equal to start when there is none)
  bool hasUserInfo_ = false;       // an "@" ends the user info, even an empty one
  std::size_t restStart_ = 0;      // the first character after the authority
};

// Whether the text has an "@" where a URL's authority would be: after the slashes that follow
// "scheme:" (after exactly "file://" for a file URL), or at the start of a text without them.
// True for every text Url::parse finds user info in, and for texts it refuses that may still
// hold a password.
bool hasUserInfo(std::string_view text);

// The text with a "user:password@" part's password replaced by "****" when it reads as a
// URL with one; otherwise unchanged. For error texts about strings that may not be URLs.
std::string maskPassword(const std::string& text);

}  // namespace vorn::resolver
