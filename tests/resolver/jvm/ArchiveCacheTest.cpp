#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "platform/Subprocess.hpp"
#include "resolver/cache/FileCache.hpp"
#include "resolver/jvm/ArchiveCache.hpp"
#include "shared/Error.hpp"
#include "support/FixtureArchive.hpp"
#include "support/JvmTestSupport.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/SmallDisk.hpp"

namespace vorn::resolver {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveMember;
using testing::FixtureFormat;

// Remembers the URLs whose downloads the cache reported.
class RecordingLogger : public CacheLogger {
 public:
  void downloadingArtifact(const std::string& url) override {
    std::lock_guard lock(mutex_);
    started_.push_back(url);
  }
  std::vector<std::string> started() const {
    std::lock_guard lock(mutex_);
    return started_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> started_;
};

class ArchiveCacheTest : public ::testing::Test {
 protected:
  ArchiveCacheTest() : server(tmp / "www") {}

  CacheSettings settings() const { return CacheSettings::fromEnv(testing::cacheEnv(tmp.path())); }
  std::string publish(const std::string& path, FixtureFormat format,
                      const std::vector<ArchiveMember>& members) {
    testing::writeArchive(tmp / ("www/" + path), format, members);
    return server.url() + "/" + path;
  }

  testing::TempDir tmp;
  testing::LoopbackHttpServer server;
};

TEST_F(ArchiveCacheTest, UnpacksOnceThenReusesWithoutRequests) {
  std::string url = publish("jdk/temurin-17.tar.gz", FixtureFormat::TarGz,
                            testing::fakeRuntime("jdk-17.0.9+9", "17.0.9"));
  int unpacked = 0;
  fs::path dir;
  {
    auto logger = std::make_shared<RecordingLogger>();
    FileCache cache(settings(), logger);
    ArchiveCache archives(cache);
    archives.onUnpacked([&](const fs::path&) { ++unpacked; });
    dir = archives.get({ArchiveType::Tgz, url});
    EXPECT_EQ(logger->started(), std::vector<std::string>{url});  // the progress display sees it
  }
  EXPECT_EQ(dir, tmp / "cache" / "arc" / "http" / ("127.0.0.1%3A" + std::to_string(server.port())) /
                     "jdk" / "temurin-17.tar.gz");
  EXPECT_TRUE(fs::is_regular_file(dir / "jdk-17.0.9+9" / "bin" / "java"));
  EXPECT_FALSE(fs::exists(dir.parent_path() / ".temurin-17.tar.gz.part"));
  EXPECT_EQ(unpacked, 1);
  int requests = server.totalRequests();

  FileCache cache(settings());
  ArchiveCache archives(cache);
  archives.onUnpacked([&](const fs::path&) { ++unpacked; });
  EXPECT_EQ(archives.get({ArchiveType::Tgz, url}), dir);
  EXPECT_EQ(unpacked, 1);
  EXPECT_EQ(server.totalRequests(), requests);
}

// A folder whose content was deleted by hand is unpacked again from the download cache (no
// request); one that still holds anything visible is left as it is.
TEST_F(ArchiveCacheTest, GivesTheFolderTheArchivesTimeAndReusesOneCoursierUnpacked) {
  std::string url =
      publish("jdk/a.tgz", FixtureFormat::TarGz, testing::fakeRuntime("jdk-17.0.9+9", "17.0.9"));
  server.setLastModified("/jdk/a.tgz", std::chrono::system_clock::from_time_t(1'600'000'000));
  FileCache cache(settings());
  ArchiveCache archives(cache);
  fs::path dir = archives.get({ArchiveType::Tgz, url});
  fs::path archive = cache.localFile(url);
  EXPECT_EQ(fs::last_write_time(dir), fs::last_write_time(archive));

  // A folder coursier unpacked (its time set to the archive's) is taken as it is.
  fs::path theirs = archives.localDir(url + "?theirs");
  fs::create_directories(theirs / "jdk" / "bin");
  fs::last_write_time(theirs, fs::last_write_time(archive));
  int unpacked = 0;
  archives.onUnpacked([&](const fs::path&) { ++unpacked; });
  server.resetCounts();
  EXPECT_EQ(archives.get({ArchiveType::Tgz, url + "?theirs"}), theirs);
  EXPECT_EQ(unpacked, 0);
  EXPECT_EQ(server.totalRequests(), 0);
}

TEST_F(ArchiveCacheTest, NeverHandsOutOrLocksAPathOutsideItself) {
  // A folder that already exists outside the cache, as a Java home would.
  fs::path outside = tmp / "outside";
  fs::create_directories(outside / "h" / "jdk" / "bin");
  FileCache cache(settings());
  ArchiveCache archives(cache);
  for (const std::string& url : {outside.string() + "://h/jdk", ":/" + outside.string()}) {
    SCOPED_TRACE(url);
    try {
      auto dir = archives.get(ArchiveDescriptor::parse("tgz+" + url));
      ADD_FAILURE() << "handed out " << dir;
    } catch (const InvalidArgument& e) {
      EXPECT_EQ(e.message().value_or(""), "No protocol found in URL " + url);
    }
  }
  for (const auto& e : fs::recursive_directory_iterator(outside))
    EXPECT_EQ(e.path().extension(), "") << e.path();  // no ".lock", no ".part"
  EXPECT_EQ(server.totalRequests(), 0);
}

TEST_F(ArchiveCacheTest, AnArchiveFolderAtItsOwnDownloadFailsInsteadOfWaitingForItself) {
  std::string url =
      publish("jdk/a.tgz", FixtureFormat::TarGz, testing::fakeRuntime("jdk-17.0.9+9", "17.0.9"));
  CacheSettings same = settings();
  same.archiveLocation = same.location;  // one root for both: one path, one lock
  auto outcome = std::make_shared<std::promise<std::string>>();
  auto done = outcome->get_future();
  std::thread([same, url, outcome] {
    try {
      FileCache cache(same);
      ArchiveCache archives(cache);
      outcome->set_value("unpacked at " + archives.get({ArchiveType::Tgz, url}).string());
    } catch (const std::exception& e) {
      outcome->set_value(e.what());
    }
  }).detach();
  if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "still waiting for its own lock";
    std::_Exit(1);  // the thread cannot be stopped; end here rather than hang the suite
  }
  fs::path lock = same.location / "http" / ("127.0.0.1%3A" + std::to_string(server.port())) /
                  "jdk" / "a.tgz.lock";
  EXPECT_EQ(done.get(), "download error: " + url + ": Lock " + lock.string() +
                            " is already held by this thread");
}

TEST_F(ArchiveCacheTest, UnpacksAgainAFolderEmptiedByHand) {
  std::string url =
      publish("jdk/zulu-25.tar.gz", FixtureFormat::TarGz, testing::fakeRuntime("zulu25", "25.0.4"));
  struct Case {
    std::string label;
    std::function<void(const fs::path&)> change;
    bool unpackedAgain;
  };
  const Case cases[] = {
      {"home removed", [](const fs::path& dir) { testing::TempDir::removeTree(dir / "zulu25"); },
       true},
      {"only a hidden file left",
       [](const fs::path& dir) {
         testing::TempDir::removeTree(dir / "zulu25");
         testing::writeText(dir / ".DS_Store", "x");
       },
       true},
      {"intact", [](const fs::path&) {}, false},
      {"a user's file beside the home",
       [](const fs::path& dir) { testing::writeText(dir / "notes.txt", "mine"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FileCache cache(settings());
    ArchiveCache archives(cache);
    int unpacked = 0;
    archives.onUnpacked([&](const fs::path&) { ++unpacked; });
    fs::path dir = archives.get({ArchiveType::Tgz, url});
    ASSERT_TRUE(fs::is_regular_file(dir / "zulu25" / "bin" / "java"));
    int requests = server.totalRequests();
    unpacked = 0;

    c.change(dir);
    EXPECT_EQ(archives.get({ArchiveType::Tgz, url}), dir);
    EXPECT_EQ(unpacked, c.unpackedAgain ? 1 : 0);
    EXPECT_TRUE(fs::is_regular_file(dir / "zulu25" / "bin" / "java"));
    EXPECT_EQ(server.totalRequests(), requests);
    EXPECT_FALSE(fs::exists(dir.parent_path() / ".zulu-25.tar.gz.part"));
  }
  FileCache cache(settings());
  EXPECT_EQ(testing::readText(ArchiveCache(cache).localDir(url) / "notes.txt"), "mine");
}

TEST_F(ArchiveCacheTest, RefusesAnEscapingArchiveAndKeepsNothing) {
  std::string url = publish(
      "evil.zip", FixtureFormat::Zip,
      {ArchiveMember::file("jdk/bin/java", "x", 0755), ArchiveMember::file("jdk/../../evil", "x")});
  FileCache cache(settings());
  ArchiveCache archives(cache);
  fs::path dir = archives.localDir(url);
  try {
    archives.get({ArchiveType::Zip, url});
    FAIL() << "unpacked";
  } catch (const Error& e) {
    EXPECT_EQ(*e.message(), "Cannot unpack " + cache.localFile(url).string() +
                                ": entry 'jdk/../../evil' would land outside of " +
                                (dir.parent_path() / ".evil.zip.part").string());
  }
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir.parent_path()), {}),
            std::vector<fs::path>{});
  EXPECT_FALSE(fs::exists(dir.parent_path().parent_path() / "evil"));
}

// A runtime unpacked onto a full disk is not kept in any form that a later run would take for
// complete; once there is room, the next run unpacks it afresh.
TEST_F(ArchiveCacheTest, AFullDiskKeepsNothingAndTheNextRunWithRoomUnpacksAfresh) {
  testing::SmallDisk disk(256 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
  auto members = testing::fakeRuntime("jdk", "17");
  members.insert(members.begin(),
                 ArchiveMember::file("jdk/lib/modules", std::string(512 * 1024, 'm')));
  std::string url = publish("jdk.tgz", FixtureFormat::TarGz, members);
  CacheSettings onDisk = settings();
  onDisk.archiveLocation = disk.path();
  FileCache cache(onDisk);
  ArchiveCache archives(cache);
  const fs::path dir = archives.localDir(url);
  EXPECT_EQ(
      testing::errorOf([&] {
        archives.get({ArchiveType::Tgz, url});
      }),
      "Cannot unpack " + cache.localFile(url).string() + ": Write failed: No space left on device");
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir.parent_path()), {}),
            std::vector<fs::path>{});

  ASSERT_TRUE(disk.resize(4 * 1024 * 1024));
  EXPECT_EQ(archives.get({ArchiveType::Tgz, url}), dir);
  EXPECT_EQ(fs::file_size(dir / "jdk" / "lib" / "modules"), 512u * 1024);
  EXPECT_EQ(testing::readText(dir / "jdk" / "release"), "JAVA_VERSION=\"17\"\n");
}

TEST_F(ArchiveCacheTest, ReportsAMissingArchive) {
  FileCache cache(settings());
  ArchiveCache archives(cache);
  std::string url = server.url() + "/missing.tgz";
  try {
    archives.get({ArchiveType::Tgz, url});
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(*e.message(), "not found: " + url);
  }
  EXPECT_FALSE(fs::exists(archives.localDir(url)));
}

TEST_F(ArchiveCacheTest, AFileInPlaceOfItsFolderIsAnErrorNamingThePath) {
  FileCache cache(settings());
  ArchiveCache archives(cache);
  std::string url = publish("jdk.tgz", FixtureFormat::TarGz, testing::fakeRuntime("jdk", "17"));
  const fs::path parent = archives.localDir(url).parent_path();
  testing::writeText(parent, "in the way");
  try {
    archives.get({ArchiveType::Tgz, url});
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(*e.message(), "Cannot create folder " + parent.string() + ": Not a directory");
  }
  EXPECT_EQ(server.totalRequests(), 0);
}

TEST_F(ArchiveCacheTest, TwoProcessesUnpackItOnce) {
  std::string url =
      publish("jdk/zulu.zip", FixtureFormat::Zip, testing::fakeRuntime("zulu-25", "25.0.4"));
  fs::path go = tmp / "go";
  std::vector<platform::Subprocess> children;
  for (int i = 0; i < 2; ++i) {
    platform::SpawnRequest job;
    job.argv = {VORN_JVM_PROVISION_HELPER, (tmp / "cache").string(), url, "zip", go.string()};
    job.out = platform::Redirect::toFile(tmp / ("out" + std::to_string(i)));
    job.err = platform::Redirect::toFile(tmp / ("err" + std::to_string(i)));
    children.push_back(platform::Subprocess::spawn(job));
  }
  testing::writeText(go, "");
  int unpackings = 0;
  FileCache cache(settings());
  fs::path dir = ArchiveCache(cache).localDir(url);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(testing::waitWithDeadline(children[i]), 0)
        << testing::readText(tmp / ("err" + std::to_string(i)));
    std::string out = testing::readText(tmp / ("out" + std::to_string(i)));
    if (out.starts_with("unpacked\n")) ++unpackings;
    EXPECT_TRUE(out.ends_with("dir=" + dir.string() + "\n")) << out;
  }
  EXPECT_EQ(unpackings, 1);
  EXPECT_EQ(server.requestCount("/jdk/zulu.zip"), 1);
  EXPECT_TRUE(fs::is_regular_file(dir / "zulu-25" / "release"));
}

}  // namespace
}  // namespace vorn::resolver
