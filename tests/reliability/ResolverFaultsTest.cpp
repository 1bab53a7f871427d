// Two launchers resolving the daemon on one cold cache from a loopback server that misbehaves:
// no file in the cache is ever partial or corrupt, and a later run succeeds.
#include <gtest/gtest.h>

#include <functional>

#include "Background.hpp"
#include "launcher/BuildInfo.hpp"
#include "support/FileText.hpp"
#include "support/LoopbackHttpServer.hpp"

namespace vorn::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

const fs::path kRepo = VORN_BINARY_DIR "/fixture-repo";

std::string daemonJarPath() {
  const std::string v = BuildInfo::vornVersion();
  return "/com/tavoris/vorn-runner-daemon_3/" + v + "/vorn-runner-daemon_3-" + v + ".jar";
}

struct ServerFault {
  std::string name;
  std::function<void(LoopbackHttpServer&)> apply;
  bool laterRunSucceeds = true;
};

// Every file the cache holds under its final name is the repository's file, byte for byte;
// returns how many such files there are.
int checkCacheAgainstRepo(const fs::path& cache, bool allowPartFiles) {
  int artifacts = 0;
  for (const auto& e : fs::recursive_directory_iterator(cache)) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    if (name.ends_with(".part")) {
      EXPECT_TRUE(allowPartFiles) << "left behind: " << e.path();
      continue;
    }
    std::string rel = fs::relative(e.path(), cache).string();
    // "http/127.0.0.1%3A<port>/<path in the repository>"
    size_t host = rel.find('/', rel.find('/') + 1);
    if (!rel.starts_with("http/") || host == std::string::npos) continue;
    fs::path original = kRepo / rel.substr(host + 1);
    if (!fs::exists(original)) continue;
    ++artifacts;
    EXPECT_EQ(readText(e.path()), readText(original)) << "corrupt in the cache: " << e.path();
  }
  return artifacts;
}

TEST(ResolverFaultsTest, TwoColdLaunchersAgainstAMisbehavingServer) {
  const std::string jar = daemonJarPath();
  const ServerFault faults[] = {
      {"connection dropped mid-file", [&](LoopbackHttpServer& s) { s.cutBody(jar, 1000, 2); }},
      {"slow answers", [&](LoopbackHttpServer& s) { s.delay(jar, milliseconds(1500)); }},
      {"500 then 200", [&](LoopbackHttpServer& s) { s.failTimes(jar, 1, 500); }},
      {"wrong checksum",
       [&](LoopbackHttpServer& s) {
         s.overrideBody(jar + ".sha1", "0123456789abcdef0123456789abcdef01234567\n");
       },
       false},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.name);
    Workspace ws;
    LoopbackHttpServer server(kRepo);
    ws.repositories(server.url());
    f.apply(server);
    Background one(ws, "one", {"echo", "one"});
    Background two(ws, "two", {"echo", "two"});
    auto codeOne = one.finish(milliseconds(45000));
    auto codeTwo = two.finish(milliseconds(45000));
    ASSERT_TRUE(codeOne && codeTwo) << one.err() << two.err();
    const fs::path cache = ws.root() / "coursier" / "v1";
    checkCacheAgainstRepo(cache, true);

    if (f.laterRunSucceeds) {
      VornRunResult later = ws.run({"echo", "later"});
      EXPECT_EQ(later.exitCode, 0) << later.describe();
      EXPECT_EQ(later.out, "later\n");
      EXPECT_GT(checkCacheAgainstRepo(cache, false), 0);
    } else {
      for (auto* l : {&one, &two}) {
        EXPECT_NE(l->err().find("checksum"), std::string::npos) << l->err();
      }
      EXPECT_EQ(*codeOne, 1);
      EXPECT_EQ(*codeTwo, 1);
      // The bad file never takes its name: the next run meets the same check, not a poisoned
      // cache.
      EXPECT_FALSE(fs::exists(cache / "http" / ("127.0.0.1%3A" + std::to_string(server.port())) /
                              jar.substr(1)));
      VornRunResult later = ws.run({"echo", "later"});
      EXPECT_EQ(later.exitCode, 1) << later.describe();
      EXPECT_NE(later.err.find("checksum"), std::string::npos) << later.describe();
    }
  }
}

}  // namespace
}  // namespace vorn::testing
