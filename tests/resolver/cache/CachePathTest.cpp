/*
 * Checks how CachePath turns URLs into file paths below a cache root, by comparing its results
 * with literal paths and messages. An accepted URL becomes nested folders for protocol, host if
 * there is one, and path, with special characters escaped; a URL that can't be mapped must end in
 * InvalidArgument. The tables pair an input with its expected result, and SCOPED_TRACE names the
 * failing row. Paths are only computed, so the roots need not exist.
 */
#include <gtest/gtest.h>

#include "resolver/cache/CachePath.hpp"
#include "shared/Error.hpp"

namespace vorn::resolver {
namespace {

struct PathCase {
  std::string url;
  std::optional<std::string> user;
  std::string relative;
};

// A percent sign already in the URL is escaped again rather than decoded, so "%2B" becomes "%252B"
// and stays distinct from a plain "+", which gives "%2B". A URL ending in "/" maps to ".directory"
// inside that folder, since one path can't be both a file and a folder.
const PathCase kPaths[] = {
    {"https://repo1.maven.org/maven2/a/b/1.0/b-1.0.jar",
     {},
     "https/repo1.maven.org/maven2/a/b/1.0/b-1.0.jar"},
    {"http://127.0.0.1:8080/x/y.pom", {}, "http/127.0.0.1%3A8080/x/y.pom"},
    {"https://h/a?x=1&y", {}, "https/h/a%3Fx%3D1%26y"},
    {"https://h/a%2Bb", {}, "https/h/a%252Bb"},
    {"https://h/a b+c,d;e$f#g@h<i>j", {}, "https/h/a%20b%2Bc%2Cd%3Be%24f%23g%40h%3Ci%3Ej"},
    {"https://h/caf\xc3\xa9.jar", {}, "https/h/caf%E9.jar"},
    {"https://h/dir/", {}, "https/h/dir/.directory"},
    {"https://h/maven2/a.pom", "alice", "https/alice%40h/maven2/a.pom"},
    {"file:///tmp/x.jar", {}, "file/tmp/x.jar"},
    {"file:/tmp/x.jar", {}, "file/tmp/x.jar"},
};

TEST(CachePathTest, MapsUrlsToTheSharedLayout) {
  const std::filesystem::path root = "/cache/v1";
  for (const auto& c : kPaths) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(CachePath::localFile(root, c.url, c.user), root / c.relative);
  }
}

struct ErrorCase {
  std::string url;
  std::string message;
};

TEST(CachePathTest, RejectsUrlsThatCannotBeMapped) {
  // Dot segments are refused, not normalised, and the message shows the joined path instead of the
  // URL.
  const ErrorCase cases[] = {
      {"no-colon-here", "No protocol found in URL no-colon-here"},
      {"https:relative/x", "URL https:relative/x doesn't contain an absolute path"},
      {"https://h/a/../b.jar",
       "/c/https/h/a/../b.jar contains at least one redundant path element"},
      {"https://h/./b.jar", "/c/https/h/./b.jar contains at least one redundant path element"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    try {
      CachePath::localFile("/c", c.url);
      ADD_FAILURE() << "no error";
    } catch (const InvalidArgument& e) {
      EXPECT_EQ(e.message().value_or(""), c.message);
    }
  }
}

// coursier's names for non-ASCII URLs: one "%" and two digits per UTF-16 unit above 128, the
// first digit running past "F" (as UTF-8 of the character 'A' + n - 10) above U+00FF.
TEST(CachePathTest, EscapesNonAsciiUrlsByteForByteAsCoursier) {
  // For U+4E2D the last hex digit is D and the rest is 0x4E2, or 1250; 65 + 1250 - 10 is 1305,
  // U+0519, whose UTF-8 bytes are D4 99. The literals are split because a hex escape would swallow
  // a following "D" or "0".
  const std::pair<std::string, std::string> cases[] = {
      {"m\xC3\xBCnchen", "m%FCnchen"},
      {"caf\xC3\xA9", "caf%E9"},
      {"\xC3\xBF", "%FF"},
      {"\xC2\x80\xC2\x81", "\xC2\x80%81"},  // U+0080 itself is kept
      {"\x7F~", "\x7F~"},
      {"\xC4\x80", "%G0"},
      {"\xE4\xB8\xAD",
       "%\xD4\x99"
       "D"},
      {"\xF0\x9F\x98\x80",
       "%\xE0\xB6\xBA"
       "D%\xE0\xB8\x97"
       "0"},  // two surrogate units
      {"\xFF",
       "%\xE1\x80\xB6"
       "D"},  // not UTF-8: U+FFFD
      {"a b:c", "a%20b%3Ac"},
  };
  for (const auto& [text, escaped] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(CachePath::escape(text), escaped);
  }
  EXPECT_EQ(CachePath::localFile("/c", "https://h/\xC3\xBC/x.jar"), "/c/https/h/%FC/x.jar");
}

TEST(CachePathTest, EveryUrlMapsInsideTheCacheOrIsRefused) {
  // Each has a colon, but what precedes it is no valid protocol: empty, holding a slash or dots,
  // or starting with a digit.
  const std::string noProtocol[] = {":/etc/x", "/etc/x:/y", "/some/dir://h/jdk",
                                    "..:/x",   "a/b:/x",    "1http://h/x"};
  for (const auto& url : noProtocol) {
    SCOPED_TRACE(url);
    try {
      auto path = CachePath::localFile("/c", url);
      ADD_FAILURE() << "mapped to " << path;
    } catch (const InvalidArgument& e) {
      EXPECT_EQ(e.message().value_or(""), "No protocol found in URL " + url);
    }
  }
  // Joined unchecked, the first would resolve to /c/etc, outside its host's folder.
  for (const std::string url : {"https://h/../../etc", "https://h/a/../../.."}) {
    SCOPED_TRACE(url);
    EXPECT_THROW(CachePath::localFile("/c", url), InvalidArgument);
  }
  // The user name becomes part of the path too, so it can't bring in dot segments either.
  EXPECT_THROW(CachePath::localFile("/c", "https://h/x", std::string("../..")), InvalidArgument);
  EXPECT_EQ(CachePath::localFile("/c", "tgz+https://h/x"), "/c/tgz%2Bhttps/h/x");
}

TEST(CachePathTest, FindsTheHostOfAUrl) {
  EXPECT_EQ(CachePath::hostOf("https://u:p@Repo.example:8443/x"), "Repo.example");
  EXPECT_EQ(CachePath::hostOf("http://127.0.0.1:80"), "127.0.0.1");
  EXPECT_EQ(CachePath::hostOf("file:/x"), "");
}

}  // namespace
}  // namespace vorn::resolver
