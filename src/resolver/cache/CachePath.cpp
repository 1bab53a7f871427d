#include "resolver/cache/CachePath.hpp"

#include <cctype>
#include <string_view>

#include "resolver/cache/Url.hpp"
#include "shared/Error.hpp"
#include "shared/Utf8.hpp"

namespace vorn::resolver::CachePath {
namespace {

// The next code point of UTF-8 text; a byte that starts no valid sequence reads as U+FFFD, as
// a Java string decoded from those bytes would hold.
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b = byte(i);
  std::size_t length = b < 0x80                ? 1
                       : b >= 0xC2 && b < 0xE0 ? 2
                       : b >= 0xE0 && b < 0xF0 ? 3
                       : b >= 0xF0 && b < 0xF5 ? 4
                                               : 0;
  if (length == 1) return text[i++];
  if (length == 0 || i + length > text.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t c = b & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
  if (overlong || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
    ++i;
    return 0xFFFD;
  }
  i += length;
  return c;
}

// The digit coursier writes for 0..15, and past "F" for the larger quotients of units above
// U+00FF ("G" for 16, and so on through the alphabet and beyond).
char32_t digit(unsigned value) {
  return static_cast<char32_t>(value < 10 ? U'0' + value : U'A' + value - 10);
}

void escapeUnit(std::string& out, char16_t unit) {
  static constexpr std::u16string_view kEscaped = u" %$&+,:;=?@<>#";
  if (unit > 128 || kEscaped.find(unit) != std::u16string_view::npos) {
    out += '%';
    Utf8::append(out, digit(unit / 16));
    Utf8::append(out, digit(unit % 16));
  } else {
    Utf8::append(out, unit);
  }
}

// A URL scheme as RFC 3986 has it: a letter, then letters, digits, "+", "-" or ".". Anything
// else (nothing at all, a "/", a "..") would put the file outside the cache root.
bool isScheme(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return false;
  return true;
}

}  // namespace

std::string escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = nextCodePoint(text, i);
    if (c < 0x10000) {
      escapeUnit(out, static_cast<char16_t>(c));
    } else {
      c -= 0x10000;
      escapeUnit(out, static_cast<char16_t>(0xD800 + (c >> 10)));
      escapeUnit(out, static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
  }
  return out;
}

std::filesystem::path localFile(const std::filesystem::path& root, const std::string& url,
                                const std::optional<std::string>& user) {
  auto colon = url.find(':');
  if (colon == std::string::npos || !isScheme(std::string_view(url).substr(0, colon)))
    throw InvalidArgument("No protocol found in URL " + url);
  std::string protocol = url.substr(0, colon);
  std::string rest = url.substr(colon + 1);
  if (rest.rfind("///", 0) == 0) {
    rest = rest.substr(3);
  } else if (rest.rfind('/', 0) == 0) {
    rest = rest.substr(1);
  } else {
    throw InvalidArgument("URL " + url + " doesn't contain an absolute path");
  }
  // "https://host/..." leaves "/host/...": the authority starts after the slashes.
  rest.erase(0, rest.find_first_not_of('/'));
  if (rest.empty() || rest.back() == '/') rest += ".directory";
  std::string relative = protocol + "/" + (user ? *user + "@" : "") + rest;
  std::filesystem::path result = root / escape(relative);
  std::string_view view(relative);
  while (!view.empty()) {
    auto slash = view.find('/');
    std::string_view segment = view.substr(0, slash);
    if (segment == "." || segment == "..") {
      throw InvalidArgument(result.string() + " contains at least one redundant path element");
    }
    if (slash == std::string_view::npos) break;
    view.remove_prefix(slash + 1);
  }
  return result;
}

std::optional<std::filesystem::path> fileUrlPath(const std::string& url) {
  if (url.rfind("file:", 0) != 0) return std::nullopt;
  std::string rest = url.substr(5);
  if (rest.rfind("//localhost/", 0) == 0) {
    rest = rest.substr(11);
  } else if (rest.rfind("///", 0) == 0) {
    rest = rest.substr(2);
  }
  return std::filesystem::path(rest);
}

bool isChecksumFile(const std::string& url) {
  for (std::string_view ext : {".sha1", ".sha256", ".sha512", ".md5"}) {
    if (url.size() >= ext.size() && url.compare(url.size() - ext.size(), ext.size(), ext) == 0) {
      return true;
    }
  }
  return false;
}

std::string hostOf(const std::string& url) {
  auto parsed = Url::parse(url);
  return parsed ? parsed->host() : "";
}

}  // namespace vorn::resolver::CachePath
