#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/Subprocess.hpp"
#include "resolver/cache/FileCache.hpp"
#include "support/FileCacheFixture.hpp"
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

using FileCacheTest = testing::FileCacheFixture;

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
