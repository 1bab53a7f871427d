// The download cache's credentials: which host gets which, from the URL, the repository or the
// configured entries, and what follows a redirect.
#include <gtest/gtest.h>

#include "resolver/cache/FileCache.hpp"
#include "support/FileCacheFixture.hpp"
#include "support/TempDir.hpp"

namespace vorn::resolver {
namespace {

namespace fs = std::filesystem;
using testing::FixtureRepo;
using testing::LoopbackHttpServer;
using testing::RecordingLogger;
using testing::TempDir;
using FileCacheTest = testing::FileCacheFixture;

TEST_F(FileCacheTest, SendsCredentialsOnlyToTheirHost) {
  server_.requireBasicAuth("alice", "s3cret", "/org/");
  TempDir otherRoot;
  FixtureRepo other(otherRoot.path());
  other.addFile("elsewhere.jar", "from the other host", false);
  // "localhost" is another host name for the same machine: credentials must not go there.
  LoopbackHttpServer elsewhere(other.root());
  std::string foreign = "http://localhost:" + std::to_string(elsewhere.port()) + "/elsewhere.jar";
  server_.redirect("/org/x/jump.jar", foreign);

  FileCache cache(settings_);
  FetchOptions withAuth;
  withAuth.authentication = Authentication{"alice", "s3cret"};
  auto got = cache.file(url(jarPath_), withAuth);
  ASSERT_TRUE(got.isSuccess()) << got.toString();
  // Only the user name enters the path.
  EXPECT_EQ(got.get().string().find("s3cret"), std::string::npos);
  EXPECT_NE(got.get().string().find("/alice%40127.0.0.1%3A"), std::string::npos);

  withAuth.checksum = false;
  auto jumped = cache.file(url("org/x/jump.jar"), withAuth);
  ASSERT_TRUE(jumped.isSuccess()) << jumped.toString();
  ASSERT_EQ(elsewhere.requests().size(), 1u);
  EXPECT_EQ(elsewhere.requests()[0].headers.count("Authorization"), 0u);
  for (const auto& r : server_.requests()) EXPECT_EQ(r.headers.count("Authorization"), 1u);

  auto refused = cache.file(url(jarPath_));  // other cache path: no user name
  ASSERT_TRUE(refused.isFailure());
  EXPECT_EQ(refused.failure()->error, "unauthorized: " + url(jarPath_));
}

TEST_F(FileCacheTest, TakesCredentialsOutOfTheUrlAndNeverShowsThePassword) {
  server_.requireBasicAuth("alice", "s3cret", "/");
  auto logger = std::make_shared<RecordingLogger>();
  FileCache cache(settings_, logger);
  std::string withSecret = "http://alice:s3cret@127.0.0.1:" + std::to_string(server_.port());
  auto got = cache.file(withSecret + "/" + jarPath_);
  ASSERT_TRUE(got.isSuccess()) << got.toString();
  auto missing = cache.file(withSecret + "/org/x/none.jar");
  ASSERT_TRUE(missing.isFailure());
  EXPECT_EQ(missing.failure()->error, "not found: " + url("org/x/none.jar"));
  EXPECT_EQ(logger->lines(),
            (std::vector<std::string>{"downloading " + url(jarPath_), "downloaded " + url(jarPath_),
                                      "downloading " + url("org/x/none.jar"),
                                      "failed " + url("org/x/none.jar")}));
  EXPECT_NE(got.get().string().find("/alice%40127.0.0.1%3A"), std::string::npos);
  // A URL that cannot be taken apart never reaches the disk, nor shows its password.
  auto malformed = cache.file("http://alice:s3cret@127.0.0.1:70000/x.jar");
  EXPECT_EQ(malformed.failure()->error,
            "download error: http://alice:****@127.0.0.1:70000/x.jar: malformed URL");
  EXPECT_EQ(malformed.failureKind(), FetchFailureKind::InvalidUrl);
  for (const auto& f : cacheListing()) EXPECT_EQ(f.find("s3cret"), std::string::npos) << f;
}

TEST_F(FileCacheTest, UsesConfiguredCredentialsForTheirHost) {
  server_.requireBasicAuth("bob", "pw", "/");
  settings_.credentials = {{"127.0.0.1", {"bob", "pw"}}, {"localhost", {"eve", "nope"}}};
  FileCache cache(settings_);
  auto got = cache.file(url(jarPath_));
  ASSERT_TRUE(got.isSuccess()) << got.toString();
}

TEST_F(FileCacheTest, FollowsTheRulesOfEachConfiguredEntry) {
  server_.requireBasicAuth("bob", "pw", "/");
  auto entry = [](auto change) {
    DirectCredentials c{"127.0.0.1", {"bob", "pw"}};
    change(c);
    return c;
  };
  struct Case {
    std::string name;
    DirectCredentials credentials;
    bool fetched;
    int jarRequests;  // a realm-bound entry waits for the server to ask
  };
  const Case cases[] = {
      {"plain", entry([](DirectCredentials&) {}), true, 1},
      {"https-only", entry([](DirectCredentials& c) { c.httpsOnly = true; }), false, 1},
      {"not auto", entry([](DirectCredentials& c) { c.matchHost = false; }), false, 1},
      {"realm asked", entry([](DirectCredentials& c) { c.realm = "test"; }), true, 2},
      {"other realm", entry([](DirectCredentials& c) { c.realm = "elsewhere"; }), false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.resetCounts();
    settings_.location = tmp_.path() / ("cache-" + c.name);
    settings_.credentials = {c.credentials};
    FileCache cache(settings_);
    FetchOptions noSum;
    noSum.checksum = false;
    auto got = cache.file(url(jarPath_), noSum);
    EXPECT_EQ(got.isSuccess(), c.fetched) << got.toString();
    if (!c.fetched) {
      EXPECT_EQ(got.failure()->error, "unauthorized: " + url(jarPath_));
    }
    EXPECT_EQ(server_.requestCount("/" + jarPath_), c.jarRequests);
    if (c.credentials.httpsOnly) {
      for (const auto& r : server_.requests()) EXPECT_EQ(r.headers.count("Authorization"), 0u);
    }
  }
}

TEST_F(FileCacheTest, AUrlNamingOnlyItsUserTakesThatUsersConfiguredPassword) {
  server_.requireBasicAuth("alice", "s3cret", "/");
  DirectCredentials bob{"127.0.0.1", {"bob", "pw"}};
  DirectCredentials alice{"127.0.0.1", {"alice", "s3cret"}};
  alice.matchHost = false;  // picked by its user name only
  settings_.credentials = {bob, alice};
  FileCache cache(settings_);
  std::string withUser = "http://alice@127.0.0.1:" + std::to_string(server_.port());
  auto got = cache.file(withUser + "/" + jarPath_);
  ASSERT_TRUE(got.isSuccess()) << got.toString();
  EXPECT_NE(got.get().string().find("/alice%40127.0.0.1%3A"), std::string::npos);
  // An https-only entry is not sent over http, even when its user is named.
  settings_.location = tmp_.path() / "cache-https-only";
  settings_.credentials[1].httpsOnly = true;
  FileCache strict(settings_);
  auto refused = strict.file(withUser + "/" + jarPath_);
  ASSERT_TRUE(refused.isFailure());
  EXPECT_EQ(refused.failure()->error, "unauthorized: " + url(jarPath_));
}

TEST_F(FileCacheTest, PassesAnEntryOnARedirectOnlyWhenItSaysSo) {
  TempDir otherRoot;
  FixtureRepo other(otherRoot.path());
  other.addFile("elsewhere.jar", "from the other host", false);
  LoopbackHttpServer elsewhere(other.root());
  elsewhere.requireBasicAuth("bob", "pw", "/");
  server_.redirect("/jump.jar",
                   "http://localhost:" + std::to_string(elsewhere.port()) + "/elsewhere.jar");
  for (bool pass : {false, true}) {
    SCOPED_TRACE(pass);
    settings_.location = tmp_.path() / (pass ? "cache-pass" : "cache-keep");
    DirectCredentials c{"127.0.0.1", {"bob", "pw"}};
    c.passOnRedirect = pass;
    settings_.credentials = {c};
    FileCache cache(settings_);
    FetchOptions noSum;
    noSum.checksum = false;
    auto got = cache.file(url("jump.jar"), noSum);
    EXPECT_EQ(got.isSuccess(), pass) << got.toString();
  }
}

}  // namespace
}  // namespace vorn::resolver
