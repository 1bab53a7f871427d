#include <gtest/gtest.h>

#include "resolver/cache/FileCache.hpp"
#include "support/FixtureRepo.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/TempDir.hpp"

namespace vorn::resolver {
namespace {

class TlsDownloadTest : public ::testing::Test {
 protected:
  TlsDownloadTest()
      : repo_(tmp_.path() / "repo"),
        tls_(testing::writeSelfSignedCertificate(tmp_.path() / "tls")),
        server_(repo_.root(), tls_) {
    jar_ = repo_.addFile("org/x/a/1.0/a-1.0.jar", "secure bytes");
    settings_.location = tmp_.path() / "cache";
  }

  testing::TempDir tmp_;
  testing::FixtureRepo repo_;
  testing::TlsFiles tls_;
  testing::LoopbackHttpServer server_;
  std::string jar_;
  CacheSettings settings_;
};

TEST_F(TlsDownloadTest, RefusesAServerWhoseCertificateIsNotTrusted) {
  FileCache cache(settings_);
  std::string url = server_.url() + "/" + jar_;
  auto got = cache.file(url);
  ASSERT_TRUE(got.isFailure());
  EXPECT_EQ(got.failure()->error,
            "download error: " + url + ": SSL certificate problem: self-signed certificate");
}

TEST_F(TlsDownloadTest, DownloadsOverHttpsFromATrustedServer) {
  settings_.caBundle = tls_.certificate;
  FileCache cache(settings_);
  auto got = cache.file(server_.url() + "/" + jar_);
  ASSERT_TRUE(got.isSuccess()) << got.toString();
  EXPECT_EQ(got.get(), settings_.location / "https" /
                           ("127.0.0.1%3A" + std::to_string(server_.port())) / jar_);
}

TEST_F(TlsDownloadTest, NeverFollowsARedirectFromHttpsToHttp) {
  testing::LoopbackHttpServer plain(repo_.root());
  server_.redirect("/down.jar", plain.url() + "/" + jar_);
  settings_.caBundle = tls_.certificate;
  FileCache cache(settings_);
  std::string url = server_.url() + "/down.jar";
  auto got = cache.file(url);
  ASSERT_TRUE(got.isFailure());
  EXPECT_EQ(got.failure()->error,
            "download error: " + url + ": redirect from https to http refused");
  EXPECT_EQ(plain.totalRequests(), 0);
}

}  // namespace
}  // namespace vorn::resolver
