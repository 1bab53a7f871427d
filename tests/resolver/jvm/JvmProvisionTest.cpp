/*
 * Runs runtime provisioning from end to end against a local web server. A channel yields an index
 * through the file cache, JvmCache looks an id up in it, the archive cache downloads and unpacks
 * the chosen archive, and the Java home is picked inside the unpacked folder. The fixture
 * publishes the archives and keeps the caches under its temporary folder; what a test adds to the
 * web root must be there before the load that needs it. The last tests cover picking the home in
 * plain folders and finding the machine's own runtime.
 */
#include <gtest/gtest.h>

#include "platform/Subprocess.hpp"
#include "resolver/cache/FileCache.hpp"
#include "resolver/jvm/JavaHome.hpp"
#include "resolver/jvm/JvmCache.hpp"
#include "resolver/jvm/JvmIndex.hpp"
#include "shared/Error.hpp"
#include "support/FixtureArchive.hpp"
#include "support/FixtureRepo.hpp"
#include "support/JvmTestSupport.hpp"
#include "support/LoopbackHttpServer.hpp"

namespace vorn::resolver {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveMember;
using testing::FixtureFormat;

using testing::errorOf;

// A web root holding runtime archives, an index file and a Maven repository under "maven".
class JvmProvisionTest : public ::testing::Test, protected testing::RuntimeWebRoot {
 protected:
  JvmProvisionTest() {
    publishRuntime("temurin-17.0.9.tar.gz", FixtureFormat::TarGz, "jdk-17.0.9+9", "17.0.9");
    publishRuntime("temurin-21.zip", FixtureFormat::Zip, "jdk-21.0.1+12", "21.0.1");
    // The text is put together at run time because the archive URLs contain the server's own
    // address.
    platformJson = R"({"temurin": {"1.17.0.2": "tgz+)" + server.url() +
                   R"(/jdk/gone.tgz", "1.17.0.9": "tgz+)" + server.url() +
                   R"(/jdk/temurin-17.0.9.tar.gz", "1.21.0.1": "zip+)" + server.url() +
                   R"(/jdk/temurin-21.zip"}})";
  }

  CacheSettings settings() const { return CacheSettings::fromEnv(testing::cacheEnv(tmp.path())); }
  std::vector<Repository> repositories() const {
    return {MavenRepository{server.url() + "/maven", std::nullopt}};
  }
  // Publishes the index module at version with the given jar members.
  void publishIndexModule(const std::string& version, const std::vector<ArchiveMember>& members) {
    testing::publishJvmIndexModule(repo, version, members);
  }

  // Must keep starting with {"temurin": and one space. Those 12 characters are what substr(12)
  // cuts off in the tests that wrap the versions in the all-platform form.
  std::string platformJson;
};

TEST_F(JvmProvisionTest, ModuleChannelGivesARuntimeThatRuns) {
  publishIndexModule(
      "0.0.5", {ArchiveMember::file("coursier/jvm/indices/v1/linux-amd64.json", platformJson)});
  FileCache cache(settings());
  JvmIndex index =
      JvmIndex::load(JvmChannel::centralModule("0.0.5"), cache, repositories(), "linux", "amd64");
  // Each layer is built on the one before, and reverse destruction takes the upper ones down
  // first.
  ArchiveCache archives(cache);
  JvmCache jvms(archives, index, "linux", "amd64");
  fs::path home = jvms.get("temurin:17");
  // The home is not the unpacked folder itself but the single folder inside it, which carries the
  // name given when the archive was published.
  EXPECT_EQ(home, archives.localDir(server.url() + "/jdk/temurin-17.0.9.tar.gz") / "jdk-17.0.9+9");

  // Starting the unpacked program shows that its executable bit survived. The output is taken from
  // stderr, where "java -version" writes.
  platform::SpawnRequest job;
  job.argv = {(home / "bin" / "java").string(), "-version"};
  job.err = platform::Redirect::toFile(tmp / "version.txt");
  auto java = platform::Subprocess::spawn(job);
  // A child that hangs is killed at the deadline and gives -1, so the test fails instead of
  // blocking.
  EXPECT_EQ(testing::waitWithDeadline(java), 0);
  EXPECT_NE(testing::readText(tmp / "version.txt").find("version \""), std::string::npos)
      << testing::readText(tmp / "version.txt");

  // The same path with a zip archive, and with an id that leaves the distribution to the temurin
  // default.
  EXPECT_EQ(jvms.get("21"),
            archives.localDir(server.url() + "/jdk/temurin-21.zip") / "jdk-21.0.1+12");
}

TEST_F(JvmProvisionTest, ModuleJarWithTheAllPlatformFile) {
  // Cutting 12 characters leaves the versions object plus the outer closing brace. The prefix
  // opens three objects, one of which that brace closes, so two more are added.
  publishIndexModule("0.0.4",
                     {ArchiveMember::file("index.json", R"({"linux": {"amd64": {"jdk@temurin": )" +
                                                            platformJson.substr(12) + "}}")});
  FileCache cache(settings());
  JvmIndex index =
      JvmIndex::load(JvmChannel::centralModule("0.0.4"), cache, repositories(), "linux", "amd64");
  EXPECT_EQ(index.lookup(JvmId::parse("temurin:17"), "linux", "amd64").version, "1.17.0.9");
}

TEST_F(JvmProvisionTest, MissingIndexModuleNamesTheModule) {
  FileCache cache(settings());
  std::string error = errorOf([&] {
    JvmIndex::load(JvmChannel::centralModule("0.0.9"), cache, repositories(), "linux", "amd64");
  });
  // The operating system and architecture passed to load become part of the module name. Only the
  // coordinates are searched for, which leaves the rest of the message free to change.
  EXPECT_NE(error.find("io.get-coursier.jvm.indices:index-linux-amd64:0.0.9"), std::string::npos)
      << error;
}

TEST_F(JvmProvisionTest, UrlChannelIsAChangingArtifact) {
  testing::writeText(tmp / "www/index.json",
                     R"({"linux": {"amd64": {"jdk@temurin": )" + platformJson.substr(12) + "}}");
  FileCache cache(settings());
  auto channel = JvmChannel::url(server.url() + "/index.json");
  // The repository list is empty because a URL channel is fetched directly.
  JvmIndex index = JvmIndex::load(channel, cache, {}, "linux", "amd64");
  EXPECT_EQ(index.lookup(JvmId::parse("temurin:21"), "linux", "amd64").version, "1.21.0.1");
  // Counted after the first load, so an equal total later means that not even a check for changes
  // was sent.
  int requests = server.totalRequests();
  JvmIndex::load(channel, cache, {}, "linux", "amd64");  // inside the TTL: from the cache
  EXPECT_EQ(server.totalRequests(), requests);
  // The marker lies beside the cached copy and is named after it, with a leading dot and
  // ".checked" at the end.
  EXPECT_TRUE(fs::exists(cache.localFile(server.url() + "/index.json").parent_path() /
                         ".index.json.checked"));
}

TEST_F(JvmProvisionTest, JavaHomeIsTheOneFolderAtTheRoot) {
  // The members are written as b, then a, while the message lists "a, b", so the names are sorted.
  // The dot file is left out of the count and the message.
  testing::writeArchive(tmp / "www/jdk/two.tgz", FixtureFormat::TarGz,
                        {ArchiveMember::file("b/x", "x"), ArchiveMember::file("a", "x"),
                         ArchiveMember::file(".hidden", "x")});
  testing::writeArchive(tmp / "www/jdk/hidden-only.tgz", FixtureFormat::TarGz,
                        {ArchiveMember::file(".hidden", "x")});
  testing::writeArchive(tmp / "www/jdk/file.tgz", FixtureFormat::TarGz,
                        {ArchiveMember::file("java", "x")});
  // Built directly from nested maps: operating system, architecture, distribution, version, then
  // descriptor text.
  JvmIndex index(JvmIndex::Content{{"linux",
                                    {{"amd64",
                                      {{"odd",
                                        {{"1", "tgz+" + server.url() + "/jdk/two.tgz"},
                                         {"2", "tgz+" + server.url() + "/jdk/hidden-only.tgz"},
                                         {"3", "tgz+" + server.url() + "/jdk/file.tgz"},
                                         {"4", "tgz+" + server.url() + "/jdk/gone.tgz"}}}}}}}});
  FileCache cache(settings());
  ArchiveCache archives(cache);
  JvmCache jvms(archives, index, "linux", "amd64");
  auto dir = [&](const std::string& name) {
    return archives.localDir(server.url() + "/jdk/" + name).string();
  };
  EXPECT_EQ(errorOf([&] { jvms.get("odd:1"); }),
            "Unexpected content at the root of " + dir("two.tgz") + ": a, b");
  // A root with nothing but dot files counts as empty.
  EXPECT_EQ(errorOf([&] { jvms.get("odd:2"); }),
            dir("hidden-only.tgz") + " is empty (from " + server.url() + "/jdk/hidden-only.tgz)");
  // A single entry is not enough; it has to be a folder.
  EXPECT_EQ(errorOf([&] { jvms.get("odd:3"); }),
            "Unexpected content at the root of " + dir("file.tgz") + ": java");
  EXPECT_EQ(errorOf([&] { jvms.get("odd:4"); }), "not found: " + server.url() + "/jdk/gone.tgz");
}

// On darwin Contents/Home is used when the bundle has it, and otherwise the single folder itself,
// as for jdk-17. On linux the same bundle gives its top folder.
TEST(JvmCacheTest, MacRuntimesHaveTheirHomeInsideTheBundle) {
  testing::TempDir tmp;
  fs::create_directories(tmp / "arc" / "zulu-25.jdk" / "Contents" / "Home" / "bin");
  EXPECT_EQ(JvmCache::javaHomeIn(tmp / "arc", "u", "darwin"),
            tmp / "arc" / "zulu-25.jdk" / "Contents" / "Home");
  EXPECT_EQ(JvmCache::javaHomeIn(tmp / "arc", "u", "linux"), tmp / "arc" / "zulu-25.jdk");
  fs::create_directories(tmp / "arc2" / "jdk-17");
  EXPECT_EQ(JvmCache::javaHomeIn(tmp / "arc2", "u", "darwin"), tmp / "arc2" / "jdk-17");
}

// The message joins the folder's path with the system's own reason, so a missing folder and a
// plain file can be told apart.
TEST(JvmCacheTest, AFolderThatCannotBeListedIsAnErrorNamingIt) {
  testing::TempDir tmp;
  const fs::path file = tmp.write("file", "x");
  struct Case {
    const char* label;
    fs::path dir;
    std::string error;
  };
  const Case cases[] = {
      {"missing", tmp / "gone",
       "Cannot list " + (tmp / "gone").string() + ": No such file or directory"},
      {"a file", file, "Cannot list " + file.string() + ": Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(testing::errorOf([&] { JvmCache::javaHomeIn(c.dir, "u", "linux"); }), c.error);
  }
}

TEST_F(JvmProvisionTest, SystemIsTheMachinesOwnRuntime) {
  FileCache cache(settings());
  ArchiveCache archives(cache);
  // With an empty index, a "system" request can succeed only without a lookup.
  JvmCache jvms(archives, JvmIndex(), "linux", "amd64");
  // JAVA_HOME is returned as it stands; the test does not create /opt/jdk.
  auto found = JavaHome::getWithIsSystem(jvms, "system", EnvMap{{"JAVA_HOME", "/opt/jdk"}});
  EXPECT_EQ(found.home, "/opt/jdk");
  EXPECT_TRUE(found.isSystem);
  // Without JAVA_HOME the PATH folders are searched and /nowhere is passed over. This needs a java
  // in /usr/bin on the machine that runs the test.
  found = JavaHome::getWithIsSystem(jvms, "system", EnvMap{{"PATH", "/nowhere:/usr/bin"}});
  EXPECT_TRUE(fs::is_regular_file(found.home / "bin" / "java")) << found.home;
  EXPECT_EQ(errorOf([&] {
              JavaHome::getWithIsSystem(jvms, "system", EnvMap{{"PATH", "/nowhere"}});
            }),
            "No system JVM found");
  // Another id does go to the index, where the empty content fails at the first step, the
  // operating system.
  EXPECT_EQ(errorOf([&] { JavaHome::getWithIsSystem(jvms, "zulu:25", EnvMap{}); }),
            "No JVM found for OS linux");
  EXPECT_EQ(server.totalRequests(), 0);
}

}  // namespace
}  // namespace vorn::resolver
