/*
 * Derives the names of an entry's companion files by path arithmetic alone and does the small disk
 * jobs on them. Disk failures surface as an ignored error code, false or nullopt, so a caller has
 * no file system exception to handle. Both SHA-1 functions give lower-case hex, so their results
 * compare as plain strings.
 */
#include "resolver/cache/CacheEntryFiles.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>

#include "shared/Text.hpp"

namespace vorn::resolver::CacheEntryFiles {
namespace fs = std::filesystem;
namespace {

// The companion stays in the entry's own folder: "/c/a.jar" with "." and ".part" gives
// "/c/.a.jar.part".
fs::path sibling(const fs::path& file, const std::string& prefix, const std::string& suffix) {
  return file.parent_path() / (prefix + file.filename().string() + suffix);
}

}  // namespace

fs::path partFile(const fs::path& f) { return sibling(f, ".", ".part"); }
fs::path lockFile(const fs::path& f) { return sibling(f, "", ".lock"); }
fs::path checkedFile(const fs::path& f) { return sibling(f, ".", ".checked"); }
fs::path errorFile(const fs::path& f) { return sibling(f, ".", ".error"); }
fs::path sha1File(const fs::path& f) { return sibling(f, "", ".sha1"); }

void removeQuietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

void touch(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  { std::ofstream out(p, std::ios::app); }
  // Opening for append creates a missing file but writes nothing, so an existing one keeps its old
  // time until this call.
  fs::last_write_time(p, fs::file_time_type::clock::now(), ec);
}

bool isFresh(const fs::path& marker, const std::optional<std::chrono::milliseconds>& ttl) {
  std::error_code ec;
  auto when = fs::last_write_time(marker, ec);
  // A missing marker ends here, so even an unlimited ttl needs the marker to exist.
  if (ec) return false;
  if (!ttl) return true;
  return fs::file_time_type::clock::now() - when < *ttl;
}

fs::file_time_type fileTimeOf(std::time_t t) {
  // The file clock may count from another epoch than the system clock, hence the conversion.
  return fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(t));
}

std::optional<std::string> sha1OfFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr);
  char buf[1 << 16];
  while (in) {
    in.read(buf, sizeof buf);
    // The last read usually comes up short and fails the stream, yet its bytes still belong in the
    // digest.
    if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buf, static_cast<size_t>(in.gcount()));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  std::string hex;
  for (unsigned int i = 0; i < len; ++i) hex += Text::hexByte(digest[i]);
  return hex;
}

// The first whitespace-separated token of 40 hex digits, in lower case; nullopt when the file
// holds none (an empty file, an HTML page served in its place).
std::optional<std::string> expectedSha1(const fs::path& sumFile) {
  std::ifstream in(sumFile, std::ios::binary);
  std::string token;
  while (in >> token) {
    if (token.size() == 40 && std::all_of(token.begin(), token.end(),
                                          [](unsigned char c) { return std::isxdigit(c) != 0; })) {
      return Text::toLowerAscii(token);
    }
  }
  return std::nullopt;
}

}  // namespace vorn::resolver::CacheEntryFiles
