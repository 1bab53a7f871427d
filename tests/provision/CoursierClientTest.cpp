/*
 * Checks the daemon class path lookup from its cache key to a full resolution. The key tests are
 * plain calls, and the cache tests drive the generic cached() with a counted computation and a
 * file in a temporary folder. The resolution tests put both together: a fixture repository is
 * served over loopback HTTP, the first call downloads and writes the cache file, and later calls
 * are answered from that file as long as its key matches and its paths are usable. Several tests
 * edit the file or stop the server between calls to show which source gave the answer.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "maven/MavenTestSupport.hpp"
#include "platform/AtomicFile.hpp"
#include "provision/CoursierClient.hpp"
#include "shared/json/Containers.hpp"
#include "shared/json/Primitives.hpp"
#include "support/FixtureRepo.hpp"
#include "support/LoopbackHttpServer.hpp"

namespace vorn::CoursierClient {
namespace {

// The optional tells an unset variable from an empty one, which must lead to the same key.
struct KeyCase {
  const char* name;
  std::optional<std::string> coursierRepositories;
  std::vector<std::string> repositories;
  std::string key;
};
// A key is the version, a blank, the variable's pieces reversed, a bar, then the configured
// repositories sorted. "A||B||" splits into A, an empty piece and B once the trailing empty ones
// are dropped; reversed and joined that is B||A, and then |central follows. The bar stays even
// when both sides are empty.
const KeyCase kKeys[] = {
    {"nothing configured", std::nullopt, {}, "1.4.0 |"},
    {"empty variable is unset", std::string(""), {}, "1.4.0 |"},
    {"variable reversed, configured sorted", std::string("A|B"), {"Y", "X"}, "1.4.0 B|A|X|Y"},
    {"trailing empty pieces dropped", std::string("A||B||"), {"central"}, "1.4.0 B||A|central"},
};

TEST(CoursierClientTest, DaemonClassPathKey) {
  for (const auto& c : kKeys) {
    SCOPED_TRACE(c.name);
    // A null pointer stands for an unset variable; otherwise it points into the table, which
    // outlives the call.
    const std::string* cr = c.coursierRepositories ? &*c.coursierRepositories : nullptr;
    EXPECT_EQ(daemonClassPathKey("1.4.0", cr, c.repositories), c.key);
  }
}

TEST(CoursierClientTest, CacheDirIsUnderTheDaemonDirectory) {
  EXPECT_EQ(cacheDir("/w/out").string(), "/w/out/vorn-daemon/cache");
  // A relative output directory is resolved against the current folder.
  EXPECT_EQ(cacheDir("out").string(),
            (std::filesystem::current_path() / "out/vorn-daemon/cache").string());
}

class CachedTest : public ::testing::Test {
 protected:
  using Value = std::vector<std::string>;
  // The value passed in is what a computation would give, not what must come back: on a cache hit
  // the stored value is returned and the counter stays put. The flag is the answer the validity
  // check gives for a stored value.
  Value run(const std::string& key, Value computed, bool valid = true) {
    std::function<bool(const Value&)> isValid = [valid](const Value&) { return valid; };
    std::function<Value()> compute = [&] {
      ++computations;
      return computed;
    };
    return cached(file(), key, isValid, compute, json::list(json::text()));
  }
  // The fixture does not create the cache folder, so writing the file has to.
  AbsolutePath file() const { return AbsolutePath(dir_.path() / "cache/f"); }
  std::string content() const { return platform::readFile(file().path()); }

  testing::TempDir dir_;
  int computations = 0;
};

// The second call offers a different value under the same key, so getting the first one back
// proves that the file was read.
TEST_F(CachedTest, WritesTheCompactPairAndReadsItBack) {
  EXPECT_EQ(run("k", {"/a", "/é"}), (Value{"/a", "/é"}));
  EXPECT_EQ(content(), "[\"k\",[\"/a\",\"/é\"]]");
  EXPECT_EQ(run("k", {"/other"}), (Value{"/a", "/é"}));
  EXPECT_EQ(computations, 1);
}

// Each stored text fails for its own reason: key, syntax, shape, length or element type. None may
// surface as an error; the new value is returned and replaces the text.
TEST_F(CachedTest, UnusableFilesAreRecomputedAndOverwritten) {
  const std::vector<std::pair<const char*, std::string>> kStored = {
      {"other key", "[\"x\",[\"/a\"]]"},
      {"torn", "[\"k\",[\"/a"},
      {"not an array", "{\"k\":1}"},
      {"three elements", "[\"k\",[\"/a\"],1]"},
      {"undecodable value", "[\"k\",[{\"a\":1}]]"},
  };
  for (const auto& [name, stored] : kStored) {
    SCOPED_TRACE(name);
    platform::writeFileAtomically(file().path(), stored);
    EXPECT_EQ(run("k", {"/new"}), (Value{"/new"}));
    EXPECT_EQ(content(), "[\"k\",[\"/new\"]]");
  }
  // Here the key matches and the value decodes, so only the validity check can reject it.
  platform::writeFileAtomically(file().path(), "[\"k\",[\"/old\"]]");
  EXPECT_EQ(run("k", {"/new"}, /*valid=*/false), (Value{"/new"}));
}

// The stored key does not match, so a computation is due. When it throws, the error reaches the
// caller and the old file stays, which means nothing is written before a value exists.
TEST_F(CachedTest, AFailedComputationLeavesTheFile) {
  platform::writeFileAtomically(file().path(), "[\"old\",[\"/a\"]]");
  std::function<bool(const Value&)> isValid = [](const Value&) { return true; };
  std::function<Value()> compute = []() -> Value { throw RuntimeError(std::string("boom")); };
  EXPECT_THROW(cached(file(), "k", isValid, compute, json::list(json::text())), RuntimeError);
  EXPECT_EQ(content(), "[\"old\",[\"/a\"]]");
}

class ResolveVornDaemonTest : public ::testing::Test {
 protected:
  ResolveVornDaemonTest() : repo_(dir_.path() / "repo") {
    server_ = std::make_unique<testing::LoopbackHttpServer>(dir_.path() / "repo");
    testing::FixtureModule daemon{"com.tavoris", "vorn-runner-daemon_3", "1.4.0-M2"};
    // The daemon module pulls in two libraries, so a resolved class path has three jars with the
    // daemon's first.
    daemon.dependencies = {{"org.lib", "a", "1.0"}, {"org.lib", "b", "2.0"}};
    repo_.addModule(daemon);
    repo_.addModule({"org.lib", "a", "1.0"});
    repo_.addModule({"org.lib", "b", "2.0"});
    context_.version = "1.4.0-M2";
    context_.env.set("HOME", (dir_.path() / "home").string());
    // Home and download cache lie in the temporary folder, so a test neither uses nor changes the
    // user's own downloads.
    context_.env.set("COURSIER_CACHE", (dir_.path() / "cache").string());
    // Only the loopback server, never the built-in defaults.
    context_.env.set("COURSIER_REPOSITORIES", server_->url());
    context_.env.set("CI", "1");
  }
  std::string outDir() const { return (dir_.path() / "out").string(); }
  std::filesystem::path cacheFile() const {
    return dir_.path() / "out/vorn-daemon/cache/vorn-daemon-classpath";
  }

  // The folder is declared first because the repository and the server are built from its path;
  // being destroyed last, it also outlasts both.
  testing::TempDir dir_;
  testing::FixtureRepo repo_;
  std::unique_ptr<testing::LoopbackHttpServer> server_;
  Context context_;
};

TEST_F(ResolveVornDaemonTest, ResolvesOnceThenReadsTheCacheFileOnly) {
  auto cp = resolveVornDaemon(outDir(), {server_->url()}, context_);
  std::vector<std::string> names;
  for (const auto& p : cp) names.push_back(p.fileName());
  EXPECT_EQ(names, (std::vector<std::string>{"vorn-runner-daemon_3-1.4.0-M2.jar", "a-1.0.jar",
                                             "b-2.0.jar"}));
  // The same URL appears twice: once from the environment variable and once as the configured
  // repository.
  std::string key = "1.4.0-M2 " + server_->url() + "|" + server_->url();
  std::string expected = "[\"" + key + "\",[";
  for (size_t i = 0; i < cp.size(); ++i) expected += (i ? ",\"" : "\"") + cp[i].string() + "\"";
  EXPECT_EQ(platform::readFile(cacheFile()), expected + "]]");

  // With the server gone, any resolver call would fail: the cache file answers alone, and a
  // bad repository string is never even parsed.
  std::string url = server_->url();
  // The URL was copied just before, since the server pointer is null from here on.
  server_.reset();
  EXPECT_EQ(resolveVornDaemon(outDir(), {url}, context_), cp);
  // This file carries the key for repository foo and just one jar. Getting that one-element list
  // back shows that the file was used.
  platform::writeFileAtomically(cacheFile(),
                                "[\"1.4.0-M2 " + url + "|foo\",[\"" + cp.front().string() + "\"]]");
  EXPECT_EQ(resolveVornDaemon(outDir(), {"foo"}, context_), std::vector<AbsolutePath>{cp.front()});
}

TEST_F(ResolveVornDaemonTest, ADeletedPathMeansANewResolution) {
  auto cp = resolveVornDaemon(outDir(), {server_->url()}, context_);
  std::filesystem::remove(cp.back().path());
  // Clearing the counts leaves only the second resolution's requests, so the 1 below means the
  // deleted jar was downloaded again.
  server_->resetCounts();
  EXPECT_EQ(resolveVornDaemon(outDir(), {server_->url()}, context_), cp);
  EXPECT_EQ(server_->requestCount("/org/lib/b/2.0/b-2.0.jar"), 1);

  // A relative path is no path form: the file is unusable, whatever the working directory.
  std::string key = "1.4.0-M2 " + server_->url() + "|" + server_->url();
  platform::writeFileAtomically(cacheFile(), "[\"" + key + "\",[\"a-1.0.jar\"]]");
  EXPECT_EQ(resolveVornDaemon(outDir(), {server_->url()}, context_), cp);
}

// One bad entry fails the call even beside a good URL, and no cache file is left behind.
TEST_F(ResolveVornDaemonTest, BadRepositoryStringOnlyMattersWithoutAUsableFile) {
  try {
    resolveVornDaemon(outDir(), {"foo", server_->url()}, context_);
    FAIL() << "resolved";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Invalid repository string:\n  Error parsing URL foo (no protocol: foo)\n\n");
  }
  EXPECT_FALSE(std::filesystem::exists(cacheFile()));
}

// The repository has no version 9.9, so each place fails. The configured repository is tried
// before the one from the environment, the reverse of their order in the cache key.
TEST_F(ResolveVornDaemonTest, FailedResolutionNamesTheErrorTypeAndEveryPlaceTried) {
  context_.version = "9.9";
  try {
    resolveVornDaemon(outDir(), {server_->url() + "/other"}, context_);
    FAIL() << "resolved";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(std::string(e.what()),
              "vorn::resolver::ResolutionError: Error downloading "
              "com.tavoris:vorn-runner-daemon_3:9.9\n"
              "  not found: " +
                  server_->url() +
                  "/other/com/tavoris/vorn-runner-daemon_3/9.9/vorn-runner-daemon_3-9.9.pom\n"
                  "  not found: " +
                  server_->url() +
                  "/com/tavoris/vorn-runner-daemon_3/9.9/vorn-runner-daemon_3-9.9.pom");
  }
  // A failure is not remembered, so a later call starts a new resolution.
  EXPECT_FALSE(std::filesystem::exists(cacheFile()));
}

}  // namespace
}  // namespace vorn::CoursierClient
