/*
 * Runs the Java home lookup from end to end against a local web server that offers an index and
 * runtime archives. A lookup turns a runtime id and an index version into an unpacked folder and
 * stores the key and the path in one small JSON file, which later calls read first. The tests
 * damage or remove parts of that chain, the file, the folder or the settings, and check what is
 * computed again, what is fetched again and what is written.
 */
#include <gtest/gtest.h>

#include "launcher/BuildInfo.hpp"
#include "platform/Subprocess.hpp"
#include "provision/CoursierJavaHome.hpp"
#include "provision/JvmIndexChannel.hpp"
#include "provision/VornProcessLauncherJavaHome.hpp"
#include "shared/Error.hpp"
#include "support/FixtureArchive.hpp"
#include "support/FixtureRepo.hpp"
#include "support/JvmTestSupport.hpp"
#include "support/LoopbackHttpServer.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveMember;
using testing::FixtureFormat;

using testing::errorOf;

// Serves runtime archives, the index file "index.json" and a Maven repository "maven" holding
// the index module at the built-in index version, with temurin 17 and 21 and zulu 25.
class JavaHomeTest : public ::testing::Test, protected testing::RuntimeWebRoot {
 protected:
  JavaHomeTest() {
    publishRuntime("temurin-17.0.9.tar.gz", FixtureFormat::TarGz, "jdk-17.0.9+9", "17.0.9");
    publishRuntime("zulu-25.zip", FixtureFormat::Zip, "zulu25-jdk25.0.4", "25.0.4");
    std::string temurin = R"({"1.17.0.2": "tgz+)" + url("jdk/gone.tgz") +
                          R"(", "1.17.0.9": "tgz+)" + url("jdk/temurin-17.0.9.tar.gz") + R"("})";
    std::string zulu = R"({"25.0.1": "tgz+)" + url("jdk/gone.tgz") + R"(", "25.0.4": "zip+)" +
                       url("jdk/zulu-25.zip") + R"("})";
    std::string dists = R"({"temurin": )" + temurin + R"(, "zulu": )" + zulu + "}";
    // The index file nests its entries under the system and the architecture, while the module
    // published next gets the bare distributions.
    testing::writeText(tmp / "www/index.json", R"({"linux": {"amd64": {"jdk@temurin": )" + temurin +
                                                   R"(, "jdk@zulu": )" + zulu + "}}}");
    testing::publishJvmIndexModule(repo, Versions::coursierJvmIndexVersion(), dists);
    context.env = testing::cacheEnv(tmp.path());
    // The default repositories stay on this machine: no central.
    context.env.set("COURSIER_REPOSITORIES", "ivy2Local");
    // Points the "github" channel at the local server, so that no test needs the real index.
    context.gitHubIndexUrl = url("index.json");
    // Fixed values instead of the host's own, since the index file has entries for linux and amd64
    // only.
    context.os = "linux";
    context.arch = "amd64";
  }

  std::string repoUrl() const { return url("maven"); }
  fs::path javaHomeFile() const { return tmp / "out" / "vorn-daemon" / "cache" / "java-home"; }
  // Mirrors the layout of the archive cache: the address becomes a folder path, with the colon
  // before the port written as %3A, and the archive's name is itself a folder that holds its top
  // entry.
  fs::path unpacked(const std::string& archive, const std::string& top) const {
    return tmp / "cache" / "arc" / "http" / ("127.0.0.1%3A" + std::to_string(server.port())) /
           "jdk" / archive / top;
  }
  // No index version is given, so the built-in one applies, as the stored keys show.
  AbsolutePath resolve(const std::string& id, const std::vector<std::string>& repos) {
    return CoursierClient::resolveJavaHome(id, std::nullopt, (tmp / "out").string(), repos,
                                           context);
  }

  CoursierClient::JavaHomeContext context;
};

// Sorting makes the key the same for any order of the same repositories. With no repository the
// key still ends in a colon.
TEST(JavaHomeKeyTest, SortsTheRepositories) {
  EXPECT_EQ(CoursierClient::javaHomeKey("zulu:25", "0.0.5", {}), "zulu:25:0.0.5:");
  EXPECT_EQ(CoursierClient::javaHomeKey("zulu:25", "0.0.5", {"Y", "X"}), "zulu:25:0.0.5:X:Y");
  EXPECT_EQ(CoursierClient::javaHomeKey("17", "github", {"b", "a", "c"}), "17:github:a:b:c");
}

TEST(JvmIndexChannelTest, GithubSelectsTheIndexFile) {
  EXPECT_EQ(
      Jvm::jvmIndexChannel("github"),
      resolver::JvmChannel::url("https://github.com/coursier/jvm-index/raw/master/index.json"));
  EXPECT_EQ(Jvm::jvmIndexChannel("github", "http://127.0.0.1:1/i.json"),
            resolver::JvmChannel::url("http://127.0.0.1:1/i.json"));
  EXPECT_EQ(Jvm::jvmIndexChannel("0.0.5"), resolver::JvmChannel::centralModule("0.0.5"));
  // The name is matched exactly: "GitHub" in another case is taken as a module version.
  EXPECT_EQ(Jvm::jvmIndexChannel("GitHub"), resolver::JvmChannel::centralModule("GitHub"));
}

TEST_F(JavaHomeTest, ProvisionsOnceThenReadsTheCacheFile) {
  AbsolutePath home = resolve("temurin:17", {repoUrl()});
  EXPECT_EQ(home.path(), unpacked("temurin-17.0.9.tar.gz", "jdk-17.0.9+9"));
  // The file is a JSON array of two texts, the key and the path.
  EXPECT_EQ(testing::readText(javaHomeFile()),
            "[\"temurin:17:" + Versions::coursierJvmIndexVersion() + ":" + repoUrl() + "\",\"" +
                home.string() + "\"]");

  platform::SpawnRequest job;
  job.argv = {(home.path() / "bin" / "java").string(), "-version"};
  // java prints its version to the error stream, so that stream goes to the file.
  job.err = platform::Redirect::toFile(tmp / "version.txt");
  auto java = platform::Subprocess::spawn(job);
  EXPECT_EQ(testing::waitWithDeadline(java), 0);
  EXPECT_NE(testing::readText(tmp / "version.txt").find("version \""), std::string::npos);

  // Taken after the first lookup, so that a request made by the second one would raise the total.
  int requests = server.totalRequests();
  // A warm call reads the file and makes no request.
  EXPECT_EQ(resolve("temurin:17", {repoUrl()}), home);
  EXPECT_EQ(server.totalRequests(), requests);
}

TEST_F(JavaHomeTest, RecomputesWhenTheFolderHasGone) {
  AbsolutePath home = resolve("zulu:25", {repoUrl()});
  EXPECT_EQ(home.path(), unpacked("zulu-25.zip", "zulu25-jdk25.0.4"));
  std::string stored = testing::readText(javaHomeFile());
  // Only the unpacked folders go; the stored file still names the old path, and the lookup must
  // notice that it no longer exists.
  fs::remove_all(tmp / "cache" / "arc");
  EXPECT_EQ(resolve("zulu:25", {repoUrl()}), home);
  EXPECT_TRUE(fs::is_regular_file(home.path() / "bin" / "java"));
  EXPECT_EQ(testing::readText(javaHomeFile()), stored);

  // A stored path that is now a plain file, or content that is not JSON, is recomputed too.
  testing::writeText(tmp / "plain", "not a folder");
  // Keeps the text up to and including the quote that opens the path: find gives the start of the
  // three characters between key and path, and 3 skips past them. The key thus still matches and
  // only the path is wrong.
  std::string key = stored.substr(0, stored.find("\",\"") + 3);
  testing::writeText(javaHomeFile(), key + (tmp / "plain").string() + "\"]");
  EXPECT_EQ(resolve("zulu:25", {repoUrl()}), home);
  EXPECT_EQ(testing::readText(javaHomeFile()), stored);
  // Cut off in the middle of the key, so it cannot be parsed as JSON.
  testing::writeText(javaHomeFile(), "[\"zulu:25");
  EXPECT_EQ(resolve("zulu:25", {repoUrl()}), home);
  EXPECT_EQ(testing::readText(javaHomeFile()), stored);
}

// Only the Java home removed, its archive folder left behind: provisioned again in place.
TEST_F(JavaHomeTest, RecomputesWhenOnlyTheJavaHomeWasRemoved) {
  AbsolutePath home = resolve("temurin:17", {repoUrl()});
  std::string stored = testing::readText(javaHomeFile());
  testing::TempDir::removeTree(home.path());
  // The premise of the test: without the archive's folder still in place it would repeat the case
  // above.
  ASSERT_TRUE(fs::is_directory(home.path().parent_path()));
  int requests = server.totalRequests();

  EXPECT_EQ(resolve("temurin:17", {repoUrl()}), home);
  EXPECT_TRUE(fs::is_regular_file(home.path() / "bin" / "java"));
  EXPECT_EQ(testing::readText(javaHomeFile()), stored);
  // The index module and the archive are still in the download cache.
  EXPECT_EQ(server.totalRequests(), requests);
}

TEST_F(JavaHomeTest, TriesTheRepositoriesInTheGivenOrder) {
  // "aaa" sorts first and has nothing: tried first only if the order were the key's.
  std::vector<std::string> repos = {repoUrl(), url("aaa")};
  // The first repository has the index module, so the second is not asked at all.
  resolve("temurin:17", repos);
  for (const auto& r : server.requests()) EXPECT_FALSE(r.path.starts_with("/aaa")) << r.path;
  // The key holds them sorted.
  EXPECT_TRUE(testing::readText(javaHomeFile())
                  .starts_with("[\"temurin:17:" + Versions::coursierJvmIndexVersion() + ":" +
                               url("aaa") + ":" + repoUrl() + "\","));
}

TEST_F(JavaHomeTest, FailuresWriteNothing) {
  // Both malformed entries are reported in one message, in their given order, and the valid one
  // between them is not mentioned.
  EXPECT_EQ(errorOf([&] {
              resolve("temurin:17", {"foo", repoUrl(), "bar"});
            }),
            "Invalid repository string:\n  Error parsing URL foo (no protocol: foo)\n"
            "  Error parsing URL bar (no protocol: bar)\n\n");
  EXPECT_EQ(errorOf([&] { resolve("corretto:17", {repoUrl()}); }), "JVM corretto not found");
  EXPECT_EQ(errorOf([&] { resolve("temurin:99", {repoUrl()}); }),
            "JVM ID not found in index: No temurin version matching '99' found");
  EXPECT_EQ(errorOf([&] { resolve("temurin:17.0.2", {repoUrl()}); }),
            "not found: " + url("jdk/gone.tgz"));
  // The file is written only after a complete success. None of the four failures may leave a path
  // behind that a later call would read.
  EXPECT_FALSE(fs::exists(javaHomeFile()));
}

TEST_F(JavaHomeTest, JavaHomeFollowsTheProjectSettings) {
  fs::path ws = tmp / "ws";
  fs::create_directories(ws);
  EnvMap environment{{"VORN_OUTPUT_DIR", (tmp / "out").string()}};
  EnvMap processEnv{{"HOME", (tmp / "home").string()}};
  // The settings files are read anew at each call, which lets the test edit them between calls.
  auto javaHome = [&] {
    return VornProcessLauncher::javaHome(environment, AbsolutePath(ws), {repoUrl()}, processEnv,
                                         context);
  };

  testing::writeText(ws / ".vorn-jvm-version", "system\n");
  EXPECT_EQ(javaHome(), std::nullopt);
  // The index version is still read: a broken one fails even for "system".
  testing::writeText(ws / ".vorn-jvm-index-version", "${MISSING_VAR}\n");
  EXPECT_EQ(errorOf(javaHome), "Cannot interpolate missing env var 'MISSING_VAR'");
  EXPECT_FALSE(fs::exists(javaHomeFile()));

  // Only the first line counts. A plain "17" without a vendor finds the temurin archive, yet the
  // key keeps the id as it was written.
  testing::writeText(ws / ".vorn-jvm-version", "17\ntemurin:21\n");
  testing::writeText(ws / ".vorn-jvm-index-version", "github\n");
  auto home = javaHome();
  ASSERT_TRUE(home);
  EXPECT_EQ(home->path(), unpacked("temurin-17.0.9.tar.gz", "jdk-17.0.9+9"));
  EXPECT_TRUE(testing::readText(javaHomeFile()).starts_with("[\"17:github:" + repoUrl() + "\","));

  // No setting: the built-in runtime id and index version.
  fs::remove(ws / ".vorn-jvm-version");
  fs::remove(ws / ".vorn-jvm-index-version");
  // The fixture offers an archive for this default id; a build with another default may have
  // nothing to fetch here, so the check is skipped.
  if (BuildInfo::defaultJvmVersion() == "zulu:25") {
    home = javaHome();
    ASSERT_TRUE(home);
    EXPECT_EQ(home->path(), unpacked("zulu-25.zip", "zulu25-jdk25.0.4"));
    EXPECT_TRUE(testing::readText(javaHomeFile())
                    .starts_with("[\"zulu:25:" + Versions::coursierJvmIndexVersion() + ":" +
                                 repoUrl() + "\","));
  }
}

}  // namespace
}  // namespace vorn
