// The fixture repository as the launcher uses it: its resolver finds the stand-in daemon and
// its gson dependency there, and the class path it gives runs the stand-in.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Subprocess.hpp"
#include "provision/CoursierClient.hpp"
#include "support/FileText.hpp"
#include "support/TempDir.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;

TEST(PeerRepositoryTest, TheResolverFetchesTheDaemonWithGsonAndTheClassPathRuns) {
  testing::TempDir dir("vorn-peer-repo");
  const std::string repo = "file:" VORN_BINARY_DIR "/fixture-repo";
  CoursierClient::Context context;
  context.version = VORN_PEER_VERSION;
  context.env.set("HOME", (dir / "home").string());
  context.env.set("COURSIER_CACHE", (dir / "cache").string());
  // The fixture repository alone, never the built-in defaults.
  context.env.set("COURSIER_REPOSITORIES", repo);
  context.env.set("CI", "1");
  auto classPath = CoursierClient::computeVornDaemonClassPath({repo}, context);
  std::vector<std::string> names;
  std::string joined;
  for (const auto& p : classPath) {
    names.push_back(p.fileName());
    joined += (joined.empty() ? "" : ":") + p.string();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"vorn-runner-daemon_3-" VORN_PEER_VERSION ".jar",
                                             "gson-2.10.jar"}));

  platform::SpawnRequest job;
  job.argv = {VORN_JAVA,
              "-cp",
              joined,
              "vorn.daemon.VornNoDaemonMain",
              dir.str(),
              "regular",
              (dir / "out").string(),
              "false",
              "echo",
              "resolved"};
  job.out = platform::Redirect::toFile(dir / "stdout");
  job.err = platform::Redirect::toFile(dir / "stderr");
  auto child = platform::Subprocess::spawn(job);
  auto code = child.waitFor(std::chrono::seconds(30));
  if (!code) child.terminate(true);
  EXPECT_EQ(code, 0) << testing::readText(dir / "stderr");
  EXPECT_EQ(testing::readText(dir / "stdout"), "resolved\n");
}

}  // namespace
}  // namespace vorn
