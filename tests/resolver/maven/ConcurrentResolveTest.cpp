// Two launchers resolving the same cold graph into one cache at once.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "MavenTestSupport.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Subprocess.hpp"
#include "support/FixtureRepo.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/WaitUntil.hpp"

namespace vorn::resolver {
namespace {

// The children are real processes rather than threads, so a lock held only in one process's memory
// cannot make this pass.
TEST(ConcurrentResolveTest, TwoProcessesDownloadEachFileOnceAndAgree) {
  testing::TempDir dir;
  testing::FixtureRepo repo(dir.path() / "repo");
  // A root with 30 dependencies that share 10 more, each with a jar of 256 KiB.
  std::string big(256 * 1024, 'x');
  testing::FixtureModule root{"org.c", "root", "1.0"};
  for (int i = 0; i < 30; ++i) {
    testing::FixtureModule m{"org.c", "m" + std::to_string(i), "1.0"};
    // The remainder gives each shared module three parents: s0, for example, is asked for by m0,
    // m10 and m20.
    m.dependencies = {{"org.c", "s" + std::to_string(i % 10), "1.0"}};
    // Turned off so that the large file added below is the jar at this module's path.
    m.jar = false;
    repo.addModule(m);
    repo.addFile(testing::FixtureRepo::artifactPath("org.c", m.name, "1.0", "jar"), big);
    root.dependencies.push_back({"org.c", m.name, "1.0"});
  }
  for (int i = 0; i < 10; ++i) repo.addModule({"org.c", "s" + std::to_string(i), "1.0"});
  repo.addModule(root);
  testing::LoopbackHttpServer server(dir.path() / "repo");

  std::vector<platform::Subprocess> children;
  for (int i = 0; i < 2; ++i) {
    platform::SpawnRequest job;
    job.argv = {VORN_RESOLVE_HELPER, (dir.path() / "cache").string(), server.url(),
                "org.c:root:1.0"};
    job.out = platform::Redirect::toFile(dir.path() / ("out" + std::to_string(i)));
    job.err = platform::Redirect::toFile(dir.path() / ("err" + std::to_string(i)));
    // Both children are started before either is waited for; waiting inside this loop would run
    // them one after the other.
    children.push_back(platform::Subprocess::spawn(job));
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(testing::waitWithDeadline(children[i]), 0)
        << platform::readFile(dir.path() / ("err" + std::to_string(i)));
  }
  std::string first = platform::readFile(dir.path() / "out0");
  EXPECT_EQ(first, platform::readFile(dir.path() / "out1"));
  // One line per jar: the root, its 30 dependencies and the 10 shared ones make 41. Comparing the
  // outputs alone would also pass if both were empty.
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 41);
  for (const auto& r : server.requests()) {
    if (r.method == "GET") {
      // The server counts for both children together, so 2 here means that one child fetched again
      // what the other had already downloaded.
      EXPECT_EQ(server.requestCount(r.path), 1) << r.path;
    }
  }
  // Nothing half-written is left behind.
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path() / "cache")) {
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
  }
}

}  // namespace
}  // namespace vorn::resolver
