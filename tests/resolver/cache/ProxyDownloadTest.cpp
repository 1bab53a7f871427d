#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "resolver/cache/FileCache.hpp"
#include "resolver/cache/ProxySetup.hpp"
#include "support/FixtureRepo.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/TempDir.hpp"

namespace vorn::resolver {
namespace {

namespace fs = std::filesystem;

// The proxy is process-wide; each test binary case runs in its own process under ctest, and
// this one puts the previous state back anyway.
TEST(ProxyDownloadTest, SendsDownloadsThroughTheConfiguredProxy) {
  testing::TempDir tmp;
  testing::FixtureRepo repo(tmp.path() / "repo");
  std::string jar = repo.addFile("a/b/1/b-1.jar", "via proxy", false);
  testing::LoopbackHttpServer proxy(repo.root());
  proxy.actAsProxy();
  fs::create_directories(tmp.path() / ".m2");
  std::ofstream(tmp.path() / ".m2" / "settings.xml")
      << "<settings><proxies><proxy><host>127.0.0.1</host><port>" << proxy.port()
      << "</port></proxy></proxies></settings>";
  auto before = currentProxy();
  setupProxies({{"HOME", tmp.path().string()}});

  CacheSettings settings;
  settings.location = tmp.path() / "cache";
  FileCache cache(settings);
  FetchOptions noSum;
  noSum.checksum = false;
  // Only the proxy, on this machine, is ever contacted: it answers for the named host.
  auto got = cache.file("http://repo.invalid/" + jar, noSum);
  setProxy(before);
  ASSERT_TRUE(got.isSuccess()) << got.toString();
  EXPECT_EQ(got.get(), settings.location / "http" / "repo.invalid" / jar);
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].path, "http://repo.invalid/" + jar);
}

// A proxy that cannot be reached is named in the error, not mistaken for the repository.
TEST(ProxyDownloadTest, AProxyThatCannotBeReachedIsNamed) {
  testing::TempDir tmp;
  int closedPort = 0;
  {
    testing::LoopbackHttpServer gone(tmp.path());
    closedPort = gone.port();
  }
  fs::create_directories(tmp.path() / ".m2");
  std::ofstream(tmp.path() / ".m2" / "settings.xml")
      << "<settings><proxies><proxy><host>127.0.0.1</host><port>" << closedPort
      << "</port></proxy></proxies></settings>";
  auto before = currentProxy();
  setupProxies({{"HOME", tmp.path().string()}});
  CacheSettings settings;
  settings.location = tmp.path() / "cache";
  FileCache cache(settings);
  FetchOptions noSum;
  noSum.checksum = false;
  const std::string url = "http://repo.invalid/a/b/1/b-1.jar";
  auto got = cache.file(url, noSum);
  setProxy(before);
  ASSERT_TRUE(got.isFailure());
  // libcurl says how long it tried; the rest is exact.
  const std::string text =
      std::regex_replace(got.failure()->error, std::regex(" after [0-9]+ ms"), "");
  const std::string port = std::to_string(closedPort);
  EXPECT_EQ(text, "download error: " + url + ": cannot reach the proxy http://127.0.0.1:" + port +
                      ": Failed to connect to 127.0.0.1 port " + port +
                      ": Couldn't connect to server");
}

}  // namespace
}  // namespace vorn::resolver
