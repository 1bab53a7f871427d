// The proxy of the user's Maven settings.xml, as the resolver's downloads take it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "resolver/cache/ProxySetup.hpp"
#include "support/TempDir.hpp"

namespace vorn::resolver {
namespace {

namespace fs = std::filesystem;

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

TEST_F(ProxySetupTest, SkipsAnEntryWhosePortIsNoPortNumber) {
  struct PortCase {
    const char* port;
    std::optional<int> read;
  };
  const PortCase kPorts[] = {
      {"3128", 3128},          {" 3128 ", 3128},          {"1", 1},
      {"65535", 65535},        {"3128abc", std::nullopt}, {"3128.9", std::nullopt},
      {"70000", std::nullopt}, {"0", std::nullopt},       {"-1", std::nullopt},
      {"", std::nullopt},      {"0x50", std::nullopt},    {"99999999999", std::nullopt},
  };
  EnvMap env{{"HOME", tmp_.path().string()}};
  for (const auto& c : kPorts) {
    SCOPED_TRACE(c.port);
    // The usable earlier entry stays in force when the later one's port is unusable.
    writeSettings(tmp_.path() / ".m2",
                  "<proxy><host>first.example</host><port>3128</port></proxy>"
                  "<proxy><host>second.example</host><port>" +
                      std::string(c.port) + "</port></proxy>");
    auto proxy = readMavenProxy(env);
    ASSERT_TRUE(proxy);
    if (c.read) {
      EXPECT_EQ(proxy->url(), "http://second.example:" + std::to_string(*c.read));
    } else {
      EXPECT_EQ(proxy->url(), "http://first.example:3128");
    }
  }
}

// What would not survive being pasted into the proxy's URL is refused, with a warning naming
// it and the file; the entry is skipped as one with an unusable port is, so an earlier entry
// still applies.
TEST_F(ProxySetupTest, RefusesAHostOrProtocolThatIsNoneAndSaysSo) {
  struct Case {
    std::string entry;
    std::string url;  // "" when refused: the earlier entry applies
    std::string warning;
  };
  const fs::path settings = tmp_.path() / ".m2" / "settings.xml";
  auto warning = [&](const std::string& what) {
    return "Warning: ignoring a proxy of " + settings.string() + ": " + what + "\n";
  };
  const Case cases[] = {
      {"<host>proxy.example</host>", "http://proxy.example:8080", ""},
      {"<host>Proxy-1.corp_net.example</host>", "http://Proxy-1.corp_net.example:8080", ""},
      {"<host>10.0.0.1</host><port>3128</port>", "http://10.0.0.1:3128", ""},
      {"<host>::1</host>", "http://[::1]:8080", ""},
      {"<host>[fe80::1]</host>", "http://[fe80::1]:8080", ""},
      {"<host>proxy.example</host><protocol>SOCKS5</protocol>", "socks5://proxy.example:8080", ""},
      {"<host>proxy.example/x</host><port>3128</port>", "",
       warning("'proxy.example/x' is not a host name")},
      {"<host>proxy.example:3128</host>", "", warning("'proxy.example:3128' is not a host name")},
      {"<host>bob@proxy.example</host>", "", warning("'bob@proxy.example' is not a host name")},
      {"<host>proxy example</host>", "", warning("'proxy example' is not a host name")},
      {"<host>[::1</host>", "", warning("'[::1' is not a host name")},
      {"<host>proxy.example</host><protocol>ftp</protocol>", "",
       warning("'ftp' is not a proxy protocol (http, https, socks4, socks4a, socks5, socks5h)")},
      {"<host>proxy.example</host><protocol>http://x</protocol>", "",
       warning(
           "'http://x' is not a proxy protocol (http, https, socks4, socks4a, socks5, socks5h)")},
      {"<host>proxy.example</host><port>3128abc</port>", "",
       warning("'3128abc' is not a port number")},
  };
  EnvMap env{{"HOME", tmp_.path().string()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    writeSettings(
        tmp_.path() / ".m2",
        "<proxy><host>first.example</host><port>3128</port></proxy><proxy>" + c.entry + "</proxy>");
    std::ostringstream warnings;
    auto proxy = readMavenProxy(env, warnings);
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->url(), c.url.empty() ? "http://first.example:3128" : c.url);
    EXPECT_EQ(warnings.str(), c.warning);
  }
}

}  // namespace
}  // namespace vorn::resolver
