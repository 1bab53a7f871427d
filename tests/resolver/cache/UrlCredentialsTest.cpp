// Credentials written into a download URL, however many slashes follow its scheme, reach the
// server and nothing else: not the cache path, not the progress lines, not an error text.
#include <gtest/gtest.h>

#include "resolver/cache/FileCache.hpp"
#include "support/FileCacheFixture.hpp"
#include "support/FixtureRepo.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/TempDir.hpp"

namespace vorn::resolver {
namespace {

class UrlCredentialsTest : public ::testing::Test {
 protected:
  UrlCredentialsTest() : repo_(tmp_.path() / "repo"), server_(repo_.root()) {
    jar_ = repo_.addFile("org/x/a/1.0/a-1.0.jar", "the jar bytes");
  }
  std::string hostPort() const { return "127.0.0.1:" + std::to_string(server_.port()); }

  testing::TempDir tmp_;
  testing::FixtureRepo repo_;
  testing::LoopbackHttpServer server_;
  std::string jar_;
};

TEST_F(UrlCredentialsTest, OneOrThreeSlashesKeepThePasswordOutOfCacheAndMessages) {
  server_.requireBasicAuth("alice", "TopSecret", "/");
  for (const std::string slashes : {"/", "//", "///"}) {
    SCOPED_TRACE(slashes);
    CacheSettings settings;
    settings.location = tmp_.path() / ("cache" + std::to_string(slashes.size()));
    auto lines = std::make_shared<testing::RecordingLogger>();
    FileCache cache(settings, lines);
    const std::string base = "http:" + slashes + "alice:TopSecret@" + hostPort() + "/";
    auto got = cache.file(base + jar_);
    ASSERT_TRUE(got.isSuccess()) << got.toString();
    EXPECT_EQ(got.get(), settings.location / "http" /
                             ("alice%40127.0.0.1%3A" + std::to_string(server_.port())) / jar_);
    auto missing = cache.file(base + "org/x/none.jar");
    ASSERT_TRUE(missing.isFailure());
    const std::string shown = "http:" + slashes + hostPort() + "/";
    EXPECT_EQ(missing.failure()->error, "not found: " + shown + "org/x/none.jar");
    EXPECT_EQ(lines->lines(),
              (std::vector<std::string>{"downloading " + shown + jar_, "downloaded " + shown + jar_,
                                        "downloading " + shown + "org/x/none.jar",
                                        "failed " + shown + "org/x/none.jar"}));
    for (const auto& f : testing::listing(settings.location)) {
      EXPECT_EQ(f.find("TopSecret"), std::string::npos) << f;
    }
  }
}

// "http://@host/..." names nobody: no Authorization header, no "@" in the cache path.
TEST_F(UrlCredentialsTest, ABareAtSignSendsNoCredentials) {
  CacheSettings settings;
  settings.location = tmp_.path() / "cache";
  FileCache cache(settings);
  auto got = cache.file("http://@" + hostPort() + "/" + jar_);
  ASSERT_TRUE(got.isSuccess()) << got.toString();
  EXPECT_EQ(got.get(),
            settings.location / "http" / ("127.0.0.1%3A" + std::to_string(server_.port())) / jar_);
  ASSERT_FALSE(server_.requests().empty());
  for (const auto& r : server_.requests()) EXPECT_EQ(r.headers.count("Authorization"), 0u);
}

}  // namespace
}  // namespace vorn::resolver
