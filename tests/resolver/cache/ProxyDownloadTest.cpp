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

// Downloads `url` (no checksum) into a cache under `dir` with the proxy of a settings.xml in
// `dir` naming 127.0.0.1:`port`; the process-wide proxy is put back afterwards.
Result<fs::path> fetchThroughSettingsProxy(const fs::path& dir, int port, const std::string& url) {
  fs::create_directories(dir / ".m2");
  std::ofstream(dir / ".m2" / "settings.xml")
      << "<settings><proxies><proxy><host>127.0.0.1</host><port>" << port
      << "</port></proxy></proxies></settings>";
  auto before = currentProxy();
  setupProxies({{"HOME", dir.string()}});
  CacheSettings settings;
  settings.location = dir / "cache";
  FileCache cache(settings);
  FetchOptions noSum;
  noSum.checksum = false;
  auto got = cache.file(url, noSum);
  setProxy(before);
  return got;
}

// The proxy is process-wide; each test binary case runs in its own process under ctest, and
// this one puts the previous state back anyway.
TEST(ProxyDownloadTest, SendsDownloadsThroughTheConfiguredProxy) {
  testing::TempDir tmp;
  testing::FixtureRepo repo(tmp.path() / "repo");
  std::string jar = repo.addFile("a/b/1/b-1.jar", "via proxy", false);
  testing::LoopbackHttpServer proxy(repo.root());
  proxy.actAsProxy();
  // Only the proxy, on this machine, is ever contacted: it answers for the named host.
  auto got = fetchThroughSettingsProxy(tmp.path(), proxy.port(), "http://repo.invalid/" + jar);
  ASSERT_TRUE(got.isSuccess()) << got.toString();
  EXPECT_EQ(got.get(), tmp.path() / "cache" / "http" / "repo.invalid" / jar);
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
  const std::string url = "http://repo.invalid/a/b/1/b-1.jar";
  auto got = fetchThroughSettingsProxy(tmp.path(), closedPort, url);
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
