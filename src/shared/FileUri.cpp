/*
 * Maps absolute paths to local file URIs and back. encode escapes byte by byte and can consult the
 * file system for a closing slash. decode first refuses illegal characters, then peels off scheme
 * and empty authority, and unescapes last, so an escaped "?" or "#" counts as part of the path and
 * not as a delimiter.
 */
#include "shared/FileUri.hpp"

#include <system_error>

#include "shared/Error.hpp"
#include "shared/Text.hpp"

namespace vorn::FileUri {
namespace {

bool uriPathChar(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // "%" is missing from this set, so a literal one becomes "%25" and decode cannot mistake it for
  // an escape.
  return std::string_view("-_.~!$&'()*+,;=:@/").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

}  // namespace

std::string collapseSlashes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  // The size test keeps the root: "//" becomes "/", while "/a//b/" becomes "/a/b".
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string encode(const std::filesystem::path& path, DirectorySlash slash) {
  std::string out = "file://";
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 0x7F.
  for (unsigned char c : path.generic_string()) {
    if (uriPathChar(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  std::error_code ec;
  // With the error code overload, a path that cannot be examined counts as no directory instead of
  // throwing.
  if (slash == DirectorySlash::ForDirectory && out.back() != '/' &&
      std::filesystem::is_directory(path, ec)) {
    out += '/';
  }
  return out;
}

std::filesystem::path decode(const std::string& uri) {
  // Never returns; its return type just lets callers write "return refuse(...)".
  auto refuse = [&](const std::string& why) -> std::filesystem::path {
    throw InvalidArgument(why + ": " + uri);
  };
  for (unsigned char c : uri) {
    if (c <= 0x20 || c == 0x7F ||
        std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos) {
      return refuse("Illegal character in URI");
    }
  }
  std::size_t colon = uri.find(':');
  if (colon == std::string::npos) return refuse("URI is not absolute");
  if (Text::toLowerAscii(uri.substr(0, colon)) != "file")
    return refuse("URI scheme is not \"file\"");
  std::string_view rest = std::string_view(uri).substr(colon + 1);
  if (rest.find_first_of("?#") != std::string_view::npos) {
    return refuse("URI has a query or fragment component");
  }
  if (rest.starts_with("//")) {
    std::size_t slash = rest.find('/', 2);
    if (slash != 2) return refuse("URI has an authority component");
    rest = rest.substr(2);
  }
  if (!rest.starts_with('/')) return refuse("URI is not hierarchical");
  std::string decoded;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      decoded += rest[i];
      continue;
    }
    // Both digits must exist before they are read, so a text ending in "%4" stops here.
    if (i + 2 >= rest.size()) return refuse("Malformed escape in URI");
    int hi = Text::hexDigitValue(rest[i + 1]);
    int lo = Text::hexDigitValue(rest[i + 2]);
    if (hi < 0 || lo < 0) return refuse("Malformed escape in URI");
    decoded += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  if (decoded.find('\0') != std::string::npos) return refuse("URI path holds a NUL character");
  // Collapsing after unescaping also merges slashes written as "%2F": "/a%2F/b" gives "/a/b".
  return std::filesystem::path(collapseSlashes(decoded));
}

}  // namespace vorn::FileUri
