#include <gtest/gtest.h>

#include <fstream>

#include "resolver/cache/CacheSettings.hpp"
#include "resolver/cache/ProxySetup.hpp"
#include "support/TempDir.hpp"

namespace vorn::resolver {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(CacheSettingsTest, FindsTheCacheFolders) {
  struct Case {
    EnvMap env;
    fs::path v1, arc;
  };
  const Case cases[] = {
#ifdef __APPLE__
      {{{"HOME", "/h"}}, "/h/Library/Caches/Coursier/v1", "/h/Library/Caches/Coursier/arc"},
      {{{"HOME", "/h"}, {"XDG_CACHE_HOME", "/x"}},
       "/h/Library/Caches/Coursier/v1",
       "/h/Library/Caches/Coursier/arc"},
#else
      {{{"HOME", "/h"}}, "/h/.cache/coursier/v1", "/h/.cache/coursier/arc"},
      {{{"HOME", "/h"}, {"XDG_CACHE_HOME", ""}}, "/h/.cache/coursier/v1", "/h/.cache/coursier/arc"},
      {{{"HOME", "/h"}, {"XDG_CACHE_HOME", "/x"}}, "/x/coursier/v1", "/x/coursier/arc"},
#endif
      {{{"HOME", "/h"}, {"COURSIER_CACHE", "/c"}, {"COURSIER_ARCHIVE_CACHE", "/a"}}, "/c", "/a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v1.string());
    auto s = CacheSettings::fromEnv(c.env);
    EXPECT_EQ(s.location, c.v1);
    EXPECT_EQ(s.archiveLocation, c.arc);
  }
}

TEST(CacheSettingsTest, ReadsTtlAndMode) {
  const std::pair<std::string, std::optional<std::optional<std::chrono::milliseconds>>> ttls[] = {
      {"24 hours", std::optional<std::chrono::milliseconds>(24h)},
      {"10s", std::optional<std::chrono::milliseconds>(10s)},
      {"500ms", std::optional<std::chrono::milliseconds>(500ms)},
      {"2 minutes", std::optional<std::chrono::milliseconds>(2min)},
      {"1d", std::optional<std::chrono::milliseconds>(24h)},
      {"0", std::optional<std::chrono::milliseconds>(0ms)},
      {"Inf", std::optional<std::chrono::milliseconds>()},
      {"soon", std::nullopt},
      {"5 fortnights", std::nullopt},
  };
  for (const auto& [text, expected] : ttls) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parseTtl(text), expected);
  }
  auto s = CacheSettings::fromEnv(
      {{"HOME", "/h"}, {"COURSIER_TTL", "10s"}, {"COURSIER_MODE", "offline"}});
  EXPECT_EQ(s.ttl, std::optional<std::chrono::milliseconds>(10s));
  EXPECT_TRUE(s.offline);
  auto d = CacheSettings::fromEnv({{"HOME", "/nonexistent-home"}, {"COURSIER_TTL", "bad"}});
  EXPECT_EQ(d.ttl, std::optional<std::chrono::milliseconds>(24h));
  EXPECT_FALSE(d.offline);
}

TEST(CredentialsTest, ReadsInlineAndPropertiesForms) {
  EXPECT_EQ(
      Credentials::parseInline("repo.example alice:pa:ss\n\n# note\nother(realm) bob:x\nbad\n"),
      (std::vector<DirectCredentials>{{"repo.example", {"alice", "pa:ss"}},
                                      {"other", {"bob", "x"}}}));
  EXPECT_EQ(Credentials::parseProperties("a.host=h1\na.username=u1\na.password=p1\n"
                                         "b.host=h2\nb.username=u2\n# b has no password\n"),
            (std::vector<DirectCredentials>{{"h1", {"u1", "p1"}}}));
  // Written by a properties tool: blank separators, escaped ":" and "=", a continued line.
  EXPECT_EQ(Credentials::parseProperties("r.host repo.example\nr.username : alice\n"
                                         "r.password=p\\:w\\=x\\\n    yz\n"),
            (std::vector<DirectCredentials>{{"repo.example", {"alice", "p:w=xyz"}}}));
  EXPECT_EQ(Credentials::parseProperties("r.host=h\nr.username=u\nr.password=\\u12\n"),
            std::vector<DirectCredentials>{});

  testing::TempDir tmp;
  fs::create_directories(tmp.path() / "cfg");
  std::ofstream(tmp.path() / "cfg" / "credentials.properties")
      << "r.host=repo.example\nr.username=carol\nr.password=pw\n";
  EXPECT_EQ(Credentials::fromEnv({{"COURSIER_CONFIG_DIR", (tmp.path() / "cfg").string()}}),
            (std::vector<DirectCredentials>{{"repo.example", {"carol", "pw"}}}));
  EXPECT_EQ(
      Credentials::fromEnv({{"COURSIER_CREDENTIALS",
                             "file:" + (tmp.path() / "cfg" / "credentials.properties").string()}}),
      (std::vector<DirectCredentials>{{"repo.example", {"carol", "pw"}}}));
  EXPECT_EQ(Credentials::fromEnv({{"COURSIER_CREDENTIALS", "h u:p"}}),
            (std::vector<DirectCredentials>{{"h", {"u", "p"}}}));
  EXPECT_EQ(Credentials::forHost({{"Repo.Example", {"u", "p"}}}, "repo.example"),
            std::optional<Authentication>(Authentication{"u", "p"}));
  EXPECT_EQ(Credentials::forHost({{"a", {"u", "p"}}}, "b"), std::nullopt);
}

class ProxySetupTest : public ::testing::Test {
 protected:
  void writeSettings(const fs::path& dir, const std::string& proxies) {
    fs::create_directories(dir);
    std::ofstream(dir / "settings.xml")
        << "<settings><proxies>" << proxies << "</proxies></settings>";
  }
  testing::TempDir tmp_;
};

TEST_F(ProxySetupTest, TakesTheLastActiveProxyOfTheFirstSettingsFolder) {
  writeSettings(tmp_.path() / "home" / ".m2",
                "<proxy><host>first.example</host><port>3128</port></proxy>"
                "<proxy><active>false</active><host>off.example</host></proxy>"
                "<proxy><active>true</active><protocol>https</protocol><host>second.example</host>"
                "<port>8443</port><username>u</username><password>p</password>"
                "<nonProxyHosts>*.internal|localhost</nonProxyHosts></proxy>"
                "<proxy><port>1</port></proxy>");
  EnvMap env{{"HOME", (tmp_.path() / "home").string()}};
  auto proxy = readMavenProxy(env);
  ASSERT_TRUE(proxy);
  EXPECT_EQ(proxy->url(), "https://second.example:8443");
  EXPECT_EQ(proxy->user, std::optional<std::string>("u"));
  EXPECT_EQ(proxy->password, std::optional<std::string>("p"));
  EXPECT_TRUE(proxy->bypasses("repo.internal"));
  EXPECT_TRUE(proxy->bypasses("LOCALHOST"));
  EXPECT_FALSE(proxy->bypasses("repo.example"));

  // MAVEN_HOME comes first when that folder exists, even without a settings.xml.
  fs::create_directories(tmp_.path() / "maven");
  env.set("MAVEN_HOME", (tmp_.path() / "maven").string());
  EXPECT_EQ(readMavenProxy(env), std::nullopt);
  // Without <port>, the port Maven itself would use for the same file.
  writeSettings(tmp_.path() / "maven", "<proxy><host>m.example</host></proxy>");
  EXPECT_EQ(readMavenProxy(env)->url(), "http://m.example:8080");
  env.set("CS_MAVEN_HOME", (tmp_.path() / "missing").string());
  EXPECT_EQ(readMavenProxy(env)->url(), "http://m.example:8080");
}

TEST_F(ProxySetupTest, MalformedSettingsGiveNoProxy) {
  fs::create_directories(tmp_.path() / ".m2");
  std::ofstream(tmp_.path() / ".m2" / "settings.xml") << "<settings><proxies><proxy>";
  EXPECT_EQ(readMavenProxy({{"HOME", tmp_.path().string()}}), std::nullopt);
}

}  // namespace
}  // namespace vorn::resolver
