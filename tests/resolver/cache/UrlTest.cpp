#include <gtest/gtest.h>

#include "resolver/cache/Url.hpp"

namespace vorn::resolver {
namespace {

struct UrlCase {
  const char* text;
  const char* scheme;
  std::optional<std::string> user;
  std::optional<std::string> password;
  const char* host;
  std::optional<int> port;
  const char* rest;
  const char* withoutUserInfo;
  const char* masked;
};

const UrlCase kUrls[] = {
    {"https://repo1.maven.org/maven2/a/b-1.0.jar",
     "https",
     {},
     {},
     "repo1.maven.org",
     {},
     "/maven2/a/b-1.0.jar",
     "https://repo1.maven.org/maven2/a/b-1.0.jar",
     "https://repo1.maven.org/maven2/a/b-1.0.jar"},
    {"https://alice:s3cr%40t@Repo.Example:8443/x?q=1#f", "https", "alice", "s3cr%40t",
     "Repo.Example", 8443, "/x?q=1#f", "https://Repo.Example:8443/x?q=1#f",
     "https://alice:****@Repo.Example:8443/x?q=1#f"},
    {"https://alice@host/r",
     "https",
     "alice",
     {},
     "host",
     {},
     "/r",
     "https://host/r",
     "https://alice@host/r"},
    {"https://alice:@host/r",
     "https",
     "alice",
     "",
     "host",
     {},
     "/r",
     "https://host/r",
     "https://alice:@host/r"},
    {"http://[::1]:8080/a",
     "http",
     {},
     {},
     "[::1]",
     8080,
     "/a",
     "http://[::1]:8080/a",
     "http://[::1]:8080/a"},
    {"http://u:p@[::1]/a",
     "http",
     "u",
     "p",
     "[::1]",
     {},
     "/a",
     "http://[::1]/a",
     "http://u:****@[::1]/a"},
    {"https://host", "https", {}, {}, "host", {}, "", "https://host", "https://host"},
    {"https://host?x=a@b",
     "https",
     {},
     {},
     "host",
     {},
     "?x=a@b",
     "https://host?x=a@b",
     "https://host?x=a@b"},
    {"https://host/a%2Bb/c d/%C3%BC",
     "https",
     {},
     {},
     "host",
     {},
     "/a%2Bb/c d/%C3%BC",
     "https://host/a%2Bb/c d/%C3%BC",
     "https://host/a%2Bb/c d/%C3%BC"},
    {"https://u:p@host/a@b",
     "https",
     "u",
     "p",
     "host",
     {},
     "/a@b",
     "https://host/a@b",
     "https://u:****@host/a@b"},
    {"file:/home/u/.m2/repository",
     "file",
     {},
     {},
     "",
     {},
     "/home/u/.m2/repository",
     "file:/home/u/.m2/repository",
     "file:/home/u/.m2/repository"},
    {"file:///a/b", "file", {}, {}, "", {}, "/a/b", "file:///a/b", "file:///a/b"},
    {"HTTPS://host/A", "https", {}, {}, "host", {}, "/A", "HTTPS://host/A", "HTTPS://host/A"},
    // libcurl reads one to three slashes after the scheme alike: the authority follows them.
    {"https:/alice:TopSecret@host/m2",
     "https",
     "alice",
     "TopSecret",
     "host",
     {},
     "/m2",
     "https:/host/m2",
     "https:/alice:****@host/m2"},
    {"https:///alice:TopSecret@host/m2",
     "https",
     "alice",
     "TopSecret",
     "host",
     {},
     "/m2",
     "https:///host/m2",
     "https:///alice:****@host/m2"},
    {"https:/host:8443/m2",
     "https",
     {},
     {},
     "host",
     8443,
     "/m2",
     "https:/host:8443/m2",
     "https:/host:8443/m2"},
    // libcurl takes a scheme that starts with a digit.
    {"2x://:pw@host/m2", "2x", "", "pw", "host", {}, "/m2", "2x://host/m2", "2x://:****@host/m2"},
    // A bare "@" names no user; an empty user with a password is still a password.
    {"https://@host/m2", "https", {}, {}, "host", {}, "/m2", "https://host/m2", "https://@host/m2"},
    {"https://:pw@host/m2",
     "https",
     "",
     "pw",
     "host",
     {},
     "/m2",
     "https://host/m2",
     "https://:****@host/m2"},
};

TEST(UrlTest, SplitsUrlsAndKeepsEveryPartAsWritten) {
  for (const auto& c : kUrls) {
    SCOPED_TRACE(c.text);
    auto url = Url::parse(c.text);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->text(), c.text);
    EXPECT_EQ(url->scheme(), c.scheme);
    EXPECT_EQ(url->user(), c.user);
    EXPECT_EQ(url->password(), c.password);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->port(), c.port);
    EXPECT_EQ(url->rest(), c.rest);
    EXPECT_EQ(url->withoutUserInfo(), c.withoutUserInfo);
    EXPECT_EQ(url->masked(), c.masked);
  }
}

TEST(UrlTest, RefusesWhatIsNoUrl) {
  for (const char* text :
       {"", "foo", "/a/b", "https://host:70000/a", "https://ho\nst/a", "https:alice:pw@host/m2",
        "https:////alice:pw@host/m2", "file://alice:pw@host/x"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Url::parse(text).has_value());
  }
  // libcurl reads up to a NUL byte: what follows would hide from it, "@" included.
  EXPECT_FALSE(Url::parse(std::string("https:/alice\0:pw@host/m2", 24)).has_value());
}

TEST(UrlTest, MasksPasswordsAlsoInTextsThatAreNoUrls) {
  const std::pair<const char*, const char*> kTexts[] = {
      {"https://u:pw@h/x", "https://u:****@h/x"},
      {"u:pw@h/x", "u:****@h/x"},
      {"https://u@h/x", "https://u@h/x"},
      {"no password here", "no password here"},
      // Texts libcurl refuses: the password is masked wherever the authority would start.
      {"https:alice:pw@host/m2", "https:****@host/m2"},
      {"https:////alice:pw@host/m2", "https:////alice:****@host/m2"},
      {"https:/alice:pw@host/m2", "https:/alice:****@host/m2"},
      {"jar:http://alice:pw@host/r.jar!/", "jar:http://alice:****@host/r.jar!/"},
      {"u:pa@ss@h/x", "u:****@h/x"},
  };
  for (const auto& [text, masked] : kTexts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(maskPassword(text), masked);
  }
}

}  // namespace
}  // namespace vorn::resolver
