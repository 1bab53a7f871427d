// Failures in the middle of a download: a progress logger that throws, a disk that refuses
// the bytes. Each must end that download cleanly (no ".part" file, no descriptor left) and
// leave the cache usable for the next ones.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <stdexcept>

#include "resolver/cache/FileCache.hpp"
#include "shared/Error.hpp"
#include "support/FileText.hpp"
#include "support/FixtureRepo.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/TempDir.hpp"

namespace vorn::resolver {
namespace {

namespace fs = std::filesystem;
using testing::FixtureRepo;
using testing::LoopbackHttpServer;
using testing::readText;
using testing::TempDir;

// What this process has open besides sockets (the loopback server and libcurl's connections
// come and go with keep-alive), as "fd -> target" lines.
std::vector<std::string> openFiles() {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    std::string target = fs::read_symlink(e.path(), ec).string();
    if (ec || target.rfind("socket:", 0) == 0 || target.rfind("/proc/", 0) == 0) continue;
    out.push_back(e.path().filename().string() + " -> " + target);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> partFiles(const fs::path& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.path().extension() == ".part") out.push_back(e.path().string());
  }
  return out;
}

// Throws from its progress callback for URLs containing `poisoned`.
class ThrowingLogger : public CacheLogger {
 public:
  ThrowingLogger(std::string poisoned, bool projectError)
      : poisoned_(std::move(poisoned)), projectError_(projectError) {}
  void downloadProgress(const std::string& url, int64_t) override {
    if (url.find(poisoned_) == std::string::npos) return;
    if (projectError_) throw RuntimeError("progress display broke");
    throw std::runtime_error("progress display broke");
  }

 private:
  std::string poisoned_;
  bool projectError_;
};

class DownloadFaultTest : public ::testing::Test {
 protected:
  DownloadFaultTest() : repo_(tmp_.path() / "repo"), server_(repo_.root()) {
    settings_.location = tmp_.path() / "cache";
    settings_.sleep = [](std::chrono::milliseconds) {};
    for (const char* name : {"bad", "a", "b", "c", "d", "e"}) {
      repo_.addFile(std::string("org/x/") + name + ".jar", std::string(200'000, name[0]));
    }
  }
  std::string url(const std::string& name) const {
    return server_.url() + "/org/x/" + name + ".jar";
  }

  TempDir tmp_;
  FixtureRepo repo_;
  LoopbackHttpServer server_;
  CacheSettings settings_;
};

TEST_F(DownloadFaultTest, AThrowingProgressLoggerFailsThatFetchOnlyAndLeavesNothingBehind) {
  for (bool projectError : {true, false}) {
    SCOPED_TRACE(projectError ? "vorn::RuntimeError" : "std::runtime_error");
    TempDir cacheDir;
    settings_.location = cacheDir.path();
    FileCache cache(settings_, std::make_shared<ThrowingLogger>("bad", projectError));
    // Warm up the transport and the test's own descriptors before counting.
    ASSERT_TRUE(cache.file(url("a")).isSuccess());
    std::vector<std::string> before = openFiles();
    if (projectError) {
      auto got = cache.file(url("bad"));
      ASSERT_TRUE(got.isFailure());
      EXPECT_EQ(got.failure()->error, "download error: " + url("bad") + ": progress display broke");
      EXPECT_EQ(got.failureKind(), FetchFailureKind::DownloadError);
    } else {
      try {
        cache.file(url("bad"));
        ADD_FAILURE() << "the logger's error should reach the caller";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "progress display broke");
      }
    }
    EXPECT_EQ(partFiles(cacheDir.path()), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(cache.localFile(url("bad"))));
    EXPECT_EQ(openFiles(), before);
    // The same cache (and its reused transfer handles) serves the next URLs.
    for (const char* name : {"b", "c", "d", "e"}) {
      auto next = cache.file(url(name));
      ASSERT_TRUE(next.isSuccess()) << next.failure()->error;
      EXPECT_EQ(readText(next.get()), std::string(200'000, name[0]));
    }
  }
}

TEST_F(DownloadFaultTest, AStandardErrorInABatchReachesTheCallerAfterTheOthersFinished) {
  FileCache cache(settings_, std::make_shared<ThrowingLogger>("bad", false));
  std::vector<FetchRequest> requests;
  for (const char* name : {"a", "bad", "b", "c"}) {
    server_.delay("/org/x/" + std::string(name) + ".jar", std::chrono::milliseconds(50));
    requests.push_back({url(name), {}});
  }
  EXPECT_THROW(cache.files(requests), std::runtime_error);
  for (const char* name : {"a", "b", "c"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(readText(cache.localFile(url(name))), std::string(200'000, name[0]));
    EXPECT_FALSE(fs::exists(cache.localFile(url(name)).string() + ".lock"));
  }
  EXPECT_FALSE(fs::exists(cache.localFile(url("bad"))));
  EXPECT_EQ(partFiles(settings_.location), std::vector<std::string>{});
}

// Lowers the size limit of files this process writes; write(2) past it fails with EFBIG (the
// signal it would also raise is ignored meanwhile).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

TEST_F(DownloadFaultTest, ADiskThatRefusesTheBytesFailsClearlyWithNoPartialFile) {
  FileCache cache(settings_);
  fs::path part = cache.localFile(url("a")).parent_path() / ".a.jar.part";
  {
    FileSizeLimit limit(64 * 1024);
    auto got = cache.file(url("a"));
    ASSERT_TRUE(got.isFailure());
    EXPECT_EQ(got.failure()->error, "download error: " + url("a") + ": cannot write " +
                                        part.string() + ": File too large");
    EXPECT_EQ(got.failureKind(), FetchFailureKind::DownloadError);
  }
  EXPECT_FALSE(fs::exists(cache.localFile(url("a"))));
  EXPECT_EQ(partFiles(settings_.location), std::vector<std::string>{});
  auto again = cache.file(url("a"));
  ASSERT_TRUE(again.isSuccess()) << again.failure()->error;
  EXPECT_EQ(readText(again.get()), std::string(200'000, 'a'));
}

}  // namespace
}  // namespace vorn::resolver
