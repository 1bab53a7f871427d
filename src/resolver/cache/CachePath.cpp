#include "resolver/cache/CachePath.hpp"

#include <cstdio>
#include <string_view>

#include "shared/Error.hpp"

namespace vorn::resolver::CachePath {

std::string escape(const std::string& text) {
  static constexpr std::string_view kEscaped = " %$&+,:;=?@<>#";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c > 127 || kEscaped.find(ch) != std::string_view::npos) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out;
}

std::filesystem::path localFile(const std::filesystem::path& root, const std::string& url,
                                const std::optional<std::string>& user) {
  auto colon = url.find(':');
  if (colon == std::string::npos) throw InvalidArgument("No protocol found in URL " + url);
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
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return "";
  std::string authority = url.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  auto at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    return authority.substr(0, close == std::string::npos ? authority.size() : close + 1);
  }
  return authority.substr(0, authority.find(':'));
}

}  // namespace vorn::resolver::CachePath
