#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/Subprocess.hpp"
#include "resolver/cache/FileCache.hpp"
#include "support/FileText.hpp"
#include "support/FixtureRepo.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/TempDir.hpp"
#include "support/WaitUntil.hpp"

namespace vorn::resolver {
namespace {

namespace fs = std::filesystem;
using testing::FixtureRepo;
using testing::LoopbackHttpServer;
using testing::readText;
using testing::TempDir;

// Everything left in a folder, as relative paths.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

class FileCacheTest : public ::testing::Test {
 protected:
  FileCacheTest() : repo_(tmp_.path() / "repo"), server_(repo_.root()) {
    jarPath_ = repo_.addFile("org/x/a/1.0/a-1.0.jar", "the jar bytes");
    settings_.location = tmp_.path() / "cache";
    settings_.sleep = [this](std::chrono::milliseconds d) { waits_.push_back(d); };
  }

  std::string url(const std::string& relative) const { return server_.url() + "/" + relative; }
  // Where the cache keeps a file of the server.
  fs::path cached(const std::string& relative) const {
    return settings_.location / "http" / ("127.0.0.1%3A" + std::to_string(server_.port())) /
           relative;
  }
  std::vector<std::string> cacheListing() const { return listing(settings_.location); }

  TempDir tmp_;
  FixtureRepo repo_;
  LoopbackHttpServer server_;
  std::string jarPath_;
  CacheSettings settings_;
  std::vector<std::chrono::milliseconds> waits_;
};

TEST_F(FileCacheTest, DownloadsOnceThenServesFromDiskWithoutAnyRequest) {
  {
    FileCache cache(settings_);
    auto got = cache.file(url(jarPath_));
    ASSERT_TRUE(got.isSuccess()) << got.toString();
    EXPECT_EQ(got.get(), cached(jarPath_));
    EXPECT_EQ(readText(got.get()), "the jar bytes");
  }
  EXPECT_EQ(server_.requestCount("/" + jarPath_), 1);
  EXPECT_EQ(server_.requestCount("/" + jarPath_ + ".sha1"), 1);
  for (const auto& r : server_.requests()) EXPECT_EQ(r.headers.at("User-Agent"), "Coursier/2.0");
  // The checksum is a cached file of its own; no side file is left behind.
  std::string dir = cached(jarPath_).parent_path().lexically_relative(settings_.location).string();
  EXPECT_EQ(cacheListing(),
            (std::vector<std::string>{dir + "/a-1.0.jar", dir + "/a-1.0.jar.sha1"}));

  server_.resetCounts();
  FileCache again(settings_);
  EXPECT_TRUE(again.file(url(jarPath_)).isSuccess());
  EXPECT_EQ(server_.totalRequests(), 0);
}

TEST_F(FileCacheTest, TakesTheModificationTimeFromLastModified) {
  auto when = std::chrono::system_clock::from_time_t(1'600'000'000);
  server_.setLastModified("/" + jarPath_, when);
  FileCache cache(settings_);
  auto got = cache.file(url(jarPath_));
  ASSERT_TRUE(got.isSuccess()) << got.toString();
  auto mtime = fs::last_write_time(got.get());
  EXPECT_EQ(
      std::chrono::time_point_cast<std::chrono::seconds>(fs::file_time_type::clock::to_sys(mtime)),
      std::chrono::time_point_cast<std::chrono::seconds>(when));
}

TEST_F(FileCacheTest, RetriesServerErrorsAndHonoursRetryAfter) {
  server_.failTimes("/" + jarPath_, 2, 503);
  server_.tooManyRequests("/" + jarPath_ + ".sha1", 1, 2);
  FileCache cache(settings_);
  auto got = cache.file(url(jarPath_));
  ASSERT_TRUE(got.isSuccess()) << got.toString();
  EXPECT_EQ(server_.requestCount("/" + jarPath_), 3);
  EXPECT_EQ(server_.requestCount("/" + jarPath_ + ".sha1"), 2);
  // The file's two back-offs and the checksum's Retry-After, in whatever order they came.
  auto waits = waits_;
  std::sort(waits.begin(), waits.end());
  using std::chrono::milliseconds;
  EXPECT_EQ(waits,
            (std::vector<milliseconds>{milliseconds(200), milliseconds(400), milliseconds(2000)}));
}

TEST_F(FileCacheTest, CapsRetryAfterAndGivesUpAfterTheLastRetry) {
  // The largest value a server can send saturates instead of wrapping to no wait at all.
  for (long long seconds : {3600LL, 9223372036854775807LL}) {
    SCOPED_TRACE(seconds);
    waits_.clear();
    server_.resetCounts();
    server_.tooManyRequests("/" + jarPath_, 100, seconds);
    FileCache cache(settings_);
    auto got = cache.file(url(jarPath_));
    ASSERT_TRUE(got.isFailure());
    EXPECT_EQ(got.failure()->error, "download error: " + url(jarPath_) + ": HTTP 429");
    EXPECT_EQ(server_.requestCount("/" + jarPath_), 1 + settings_.httpRetries);
    EXPECT_EQ(waits_.size(), static_cast<size_t>(settings_.httpRetries));
    for (auto w : waits_) EXPECT_EQ(w, std::chrono::seconds(5));
    // Only the checksum, fetched beside the file: a whole file of its own.
    EXPECT_EQ(cacheListing(),
              std::vector<std::string>{
                  cached(jarPath_ + ".sha1").lexically_relative(settings_.location).string()});
  }
}

TEST_F(FileCacheTest, RefusesAWrongChecksumAndLeavesNothing) {
  std::string wrong = std::string(40, 'a');
  server_.overrideBody("/" + jarPath_ + ".sha1", wrong + "  a-1.0.jar\n");
  FileCache cache(settings_);
  auto got = cache.file(url(jarPath_));
  ASSERT_TRUE(got.isFailure());
  fs::path local = cached(jarPath_);
  EXPECT_EQ(got.failure()->error, "wrong checksum: " + local.string() + " (expected SHA-1 " +
                                      wrong + " in " + local.string() + ".sha1, got " +
                                      testing::sha1Hex("the jar bytes") + ")");
  EXPECT_EQ(server_.requestCount("/" + jarPath_), settings_.checksumAttempts);
  EXPECT_EQ(cacheListing(), std::vector<std::string>{});
}

TEST_F(FileCacheTest, ReadsTheChecksumFileAsRepositoriesWriteIt) {
  const std::string sum = testing::sha1Hex("the jar bytes");
  std::string upper = sum;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string body;
    bool accepted;
  };
  const Case cases[] = {
      {sum, true},
      {sum + "  a-1.0.jar\n", true},
      {upper + "\n", true},
      {"SHA1(a-1.0.jar)= " + sum + "\n", true},
      // Nothing to compare with: refused, never taken as "no checksum".
      {"", false},
      {"<html><body>Sign in</body></html>", false},
      {sum.substr(1), false},
  };
  fs::path local = cached(jarPath_);
  for (const auto& c : cases) {
    SCOPED_TRACE("checksum file: \"" + c.body + "\"");
    fs::remove_all(settings_.location);
    server_.overrideBody("/" + jarPath_ + ".sha1", c.body);
    server_.resetCounts();
    FileCache cache(settings_);
    auto got = cache.file(url(jarPath_));
    if (c.accepted) {
      ASSERT_TRUE(got.isSuccess()) << got.toString();
      EXPECT_EQ(readText(got.get()), "the jar bytes");
      continue;
    }
    ASSERT_TRUE(got.isFailure());
    EXPECT_EQ(got.failure()->error, "wrong checksum: " + local.string() + " (no SHA-1 found in " +
                                        local.string() + ".sha1, got " + sum + ")");
    EXPECT_EQ(server_.requestCount("/" + jarPath_), settings_.checksumAttempts);
    EXPECT_EQ(cacheListing(), std::vector<std::string>{});
  }
}

TEST_F(FileCacheTest, AcceptsAFileWhoseRepositoryHasNoChecksum) {
  std::string plain = repo_.addFile("org/x/b/1.0/b-1.0.jar", "no sum", false);
  FileCache cache(settings_);
  auto got = cache.file(url(plain));
  ASSERT_TRUE(got.isSuccess()) << got.toString();
  EXPECT_EQ(readText(got.get()), "no sum");
}

TEST_F(FileCacheTest, ACutTransferLeavesNoPartialFileAndTheNextRunSucceeds) {
  std::string big(200'000, 'x');
  std::string path = repo_.addFile("org/x/big/1.0/big-1.0.jar", big);
  server_.cutBody("/" + path, 50'000);
  {
    FileCache cache(settings_);
    auto got = cache.file(url(path));
    ASSERT_TRUE(got.isFailure());
    EXPECT_EQ(got.failure()->error, "download error: " + url(path) +
                                        ": transfer closed with 150000 bytes remaining to read");
    EXPECT_EQ(cacheListing(),
              std::vector<std::string>{
                  cached(path + ".sha1").lexically_relative(settings_.location).string()});
  }
  FileCache cache(settings_);
  auto got = cache.file(url(path));
  ASSERT_TRUE(got.isSuccess()) << got.toString();
  EXPECT_EQ(readText(got.get()), big);
}

TEST_F(FileCacheTest, RecoversFromTheLeftoversOfAKilledDownload) {
  fs::path local = cached(jarPath_);
  fs::create_directories(local.parent_path());
  std::ofstream(local.parent_path() / ".a-1.0.jar.part") << "half of it";
  std::ofstream(local.string() + ".lock") << "";
  FileCache cache(settings_);
  auto got = cache.file(url(jarPath_));
  ASSERT_TRUE(got.isSuccess()) << got.toString();
  EXPECT_EQ(readText(got.get()), "the jar bytes");
  EXPECT_FALSE(fs::exists(local.parent_path() / ".a-1.0.jar.part"));
  EXPECT_FALSE(fs::exists(local.string() + ".lock"));
}

TEST_F(FileCacheTest, ReportsMissingFilesAsNotFound) {
  FileCache cache(settings_);
  auto got = cache.file(url("org/x/none/1.0/none-1.0.pom"));
  ASSERT_TRUE(got.isFailure());
  EXPECT_EQ(got.failure()->error, "not found: " + url("org/x/none/1.0/none-1.0.pom"));
  EXPECT_TRUE(got.isNotFound());
  EXPECT_EQ(cacheListing(), std::vector<std::string>{});
}

TEST_F(FileCacheTest, FollowsRedirects) {
  server_.redirect("/moved/a.jar", "/" + jarPath_, 301);
  server_.redirect("/hop/a.jar", url("moved/a.jar"), 307);
  FileCache cache(settings_);
  FetchOptions noSum;
  noSum.checksum = false;
  auto got = cache.file(url("hop/a.jar"), noSum);
  ASSERT_TRUE(got.isSuccess()) << got.toString();
  EXPECT_EQ(readText(got.get()), "the jar bytes");
  EXPECT_EQ(got.get(), cached("hop/a.jar"));  // kept under the URL asked for
}

TEST_F(FileCacheTest, NeverFollowsARedirectOutOfHttp) {
  server_.redirect("/local.jar", "file:///etc/hostname");
  FileCache cache(settings_);
  auto got = cache.file(url("local.jar"));
  ASSERT_TRUE(got.isFailure());
  EXPECT_EQ(got.failure()->error, "download error: " + url("local.jar") +
                                      ": Protocol \"file\" not supported or disabled in libcurl");
  EXPECT_EQ(cacheListing(), std::vector<std::string>{});
}

TEST_F(FileCacheTest, StopsAfterTwentyRedirects) {
  server_.redirect("/loop", "/loop");
  FileCache cache(settings_);
  auto got = cache.file(url("loop"));
  ASSERT_TRUE(got.isFailure());
  EXPECT_EQ(got.failure()->error, "download error: " + url("loop") + ": too many redirects");
  EXPECT_EQ(server_.requestCount("/loop"), 21);
}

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

// Records what a progress display would be shown.
class RecordingLogger : public CacheLogger {
 public:
  void downloadingArtifact(const std::string& url) override { add("downloading " + url); }
  void downloadedArtifact(const std::string& url, bool ok) override {
    add((ok ? "downloaded " : "failed ") + url);
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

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

TEST_F(FileCacheTest, OfflineServesOnlyWhatIsCached) {
  {
    FileCache online(settings_);
    ASSERT_TRUE(online.file(url(jarPath_)).isSuccess());
  }
  server_.resetCounts();
  settings_.offline = true;
  FileCache cache(settings_);
  EXPECT_TRUE(cache.file(url(jarPath_)).isSuccess());
  auto missing = cache.file(url("org/x/a/2.0/a-2.0.jar"));
  ASSERT_TRUE(missing.isFailure());
  EXPECT_EQ(missing.failure()->error, "not found: " + cached("org/x/a/2.0/a-2.0.jar").string());
  EXPECT_EQ(server_.totalRequests(), 0);
}

TEST_F(FileCacheTest, RechecksChangingFilesOnlyAfterTheTtl) {
  std::string meta = repo_.addFile("org/x/a/maven-metadata.xml", "<metadata>1</metadata>");
  server_.setLastModified("/" + meta, std::chrono::system_clock::from_time_t(1'600'000'000));
  FetchOptions changing;
  changing.changing = true;
  {
    FileCache cache(settings_);
    ASSERT_TRUE(cache.file(url(meta), changing).isSuccess());
  }
  fs::path checked = cached(meta).parent_path() / ".maven-metadata.xml.checked";
  EXPECT_TRUE(fs::exists(checked));

  server_.resetCounts();
  {
    FileCache cache(settings_);  // within the TTL: not even a HEAD
    ASSERT_TRUE(cache.file(url(meta), changing).isSuccess());
    EXPECT_EQ(server_.totalRequests(), 0);
  }

  settings_.ttl = std::chrono::milliseconds(0);
  {
    FileCache cache(settings_);  // expired, unchanged upstream: one HEAD, same content
    auto got = cache.file(url(meta), changing);
    ASSERT_TRUE(got.isSuccess());
    EXPECT_EQ(readText(got.get()), "<metadata>1</metadata>");
    ASSERT_EQ(server_.totalRequests(), 1);
    EXPECT_EQ(server_.requests()[0].method, "HEAD");
  }

  repo_.addFile(meta, "<metadata>2</metadata>");
  server_.setLastModified("/" + meta, std::chrono::system_clock::from_time_t(1'700'000'000));
  server_.resetCounts();
  FileCache cache(settings_);  // newer upstream: downloaded again, with its new checksum
  auto got = cache.file(url(meta), changing);
  ASSERT_TRUE(got.isSuccess()) << got.toString();
  EXPECT_EQ(readText(got.get()), "<metadata>2</metadata>");
  EXPECT_EQ(server_.requestCount("/" + meta + ".sha1"), 1);

  // A release file is never checked again, whatever the TTL.
  FileCache releases(settings_);
  ASSERT_TRUE(releases.file(url(jarPath_)).isSuccess());
  server_.resetCounts();
  ASSERT_TRUE(releases.file(url(jarPath_)).isSuccess());
  EXPECT_EQ(server_.totalRequests(), 0);
}

TEST_F(FileCacheTest, RechecksChangingFilesOnServersThatRefuseHead) {
  struct Case {
    int headStatus;
    int headAnswers;  // HEADs answered with that status (a 5xx is retried)
    std::string expected;
  };
  const Case cases[] = {
      {405, 1, "<metadata>2</metadata>"},  // no HEAD here: only a download can tell
      {501, 1 + settings_.httpRetries, "<metadata>2</metadata>"},
      {404, 1, "<metadata>1</metadata>"},  // gone upstream: the copy is still the best answer
      {503, 1 + settings_.httpRetries, "<metadata>1</metadata>"},
  };
  FetchOptions changing;
  changing.changing = true;
  for (const auto& c : cases) {
    SCOPED_TRACE("HEAD answered " + std::to_string(c.headStatus));
    fs::remove_all(settings_.location);
    std::string meta = repo_.addFile("org/x/h/maven-metadata.xml", "<metadata>1</metadata>");
    settings_.ttl = std::chrono::hours(1);
    ASSERT_TRUE(FileCache(settings_).file(url(meta), changing).isSuccess());

    repo_.addFile(meta, "<metadata>2</metadata>");
    server_.failTimes("/" + meta, c.headAnswers, c.headStatus);
    settings_.ttl = std::chrono::milliseconds(0);
    auto got = FileCache(settings_).file(url(meta), changing);
    ASSERT_TRUE(got.isSuccess()) << got.toString();
    EXPECT_EQ(readText(got.get()), c.expected);
  }
}

TEST_F(FileCacheTest, RemembersAMissingChangingFileWithinTheTtl) {
  FetchOptions changing;
  changing.changing = true;
  std::string meta = url("org/x/gone/maven-metadata.xml");
  FileCache cache(settings_);
  EXPECT_TRUE(cache.file(meta, changing).isFailure());
  server_.resetCounts();
  auto again = cache.file(meta, changing);
  ASSERT_TRUE(again.isFailure());
  EXPECT_EQ(again.failure()->error, "not found: " + meta);
  EXPECT_EQ(server_.totalRequests(), 0);
}

TEST_F(FileCacheTest, ReadsFileUrlsInPlace) {
  FileCache cache(settings_);
  fs::path inRepo = repo_.root() / jarPath_;
  auto got = cache.file("file:" + inRepo.string());
  ASSERT_TRUE(got.isSuccess());
  EXPECT_EQ(got.get(), inRepo);
  auto missing = cache.file("file:" + (repo_.root() / "nope.jar").string());
  ASSERT_TRUE(missing.isFailure());
  EXPECT_EQ(missing.failure()->error, "not found: " + (repo_.root() / "nope.jar").string());
  EXPECT_EQ(cacheListing(), std::vector<std::string>{});
}

TEST_F(FileCacheTest, FetchesABatchInParallelWithResultsInOrder) {
  std::vector<FetchRequest> requests;
  for (int i = 0; i < 10; ++i) {
    std::string p =
        repo_.addFile("org/x/m" + std::to_string(i) + "/1.0/m.jar", "m" + std::to_string(i));
    server_.delay("/" + p, std::chrono::milliseconds(100));
    requests.push_back({url(p), {}});
  }
  requests.insert(requests.begin() + 3, FetchRequest{url("org/x/missing.jar"), {}});
  FileCache cache(settings_);
  auto results = cache.files(requests);
  ASSERT_EQ(results.size(), requests.size());
  for (std::size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(requests[i].url);
    if (i == 3) {
      EXPECT_EQ(results[i].failure()->error, "not found: " + requests[i].url);
    } else {
      ASSERT_TRUE(results[i].isSuccess());
      int n = static_cast<int>(i < 3 ? i : i - 1);
      EXPECT_EQ(readText(results[i].get()), "m" + std::to_string(n));
    }
  }
}

TEST_F(FileCacheTest, TwoProcessesShareOneDownload) {
  std::string big(300'000, 'y');
  std::string path = repo_.addFile("org/x/shared/1.0/shared-1.0.jar", big);
  server_.delay("/" + path, std::chrono::milliseconds(500));
  std::vector<platform::Subprocess> children;
  for (int i = 0; i < 2; ++i) {
    platform::SpawnRequest job;
    job.argv = {VORN_CACHE_FETCH_HELPER, settings_.location.string(), url(path)};
    job.out = platform::Redirect::toFile(tmp_.path() / ("out" + std::to_string(i)));
    children.push_back(platform::Subprocess::spawn(job));
  }
  for (auto& child : children) ASSERT_EQ(testing::waitWithDeadline(child), 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(readText(tmp_.path() / ("out" + std::to_string(i))), cached(path).string() + "\n");
  }
  EXPECT_EQ(server_.requestCount("/" + path), 1);
  EXPECT_EQ(readText(cached(path)), big);
  EXPECT_FALSE(fs::exists(cached(path).string() + ".lock"));
}

}  // namespace
}  // namespace vorn::resolver
