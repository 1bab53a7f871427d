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

const PathCase kPaths[] = {
    {"https://repo1.maven.org/maven2/a/b/1.0/b-1.0.jar",
     {},
     "https/repo1.maven.org/maven2/a/b/1.0/b-1.0.jar"},
    {"http://127.0.0.1:8080/x/y.pom", {}, "http/127.0.0.1%3A8080/x/y.pom"},
    {"https://h/a?x=1&y", {}, "https/h/a%3Fx%3D1%26y"},
    {"https://h/a%2Bb", {}, "https/h/a%252Bb"},
    {"https://h/a b+c,d;e$f#g@h<i>j", {}, "https/h/a%20b%2Bc%2Cd%3Be%24f%23g%40h%3Ci%3Ej"},
    {"https://h/caf\xc3\xa9.jar", {}, "https/h/caf%C3%A9.jar"},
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

TEST(CachePathTest, FindsTheHostOfAUrl) {
  EXPECT_EQ(CachePath::hostOf("https://u:p@Repo.example:8443/x"), "Repo.example");
  EXPECT_EQ(CachePath::hostOf("http://127.0.0.1:80"), "127.0.0.1");
  EXPECT_EQ(CachePath::hostOf("file:/x"), "");
}

}  // namespace
}  // namespace vorn::resolver
