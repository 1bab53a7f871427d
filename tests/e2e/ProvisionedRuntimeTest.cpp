// A workspace that names a Java runtime other than "system": the launcher resolves the JVM
// index module and the runtime archive over HTTP, unpacks it into the resolver cache and runs
// both roads on it (the fixture runtime's bin/java marks its children, then runs the machine's
// java, whose major version, 17, the id names so that the command line fits it).
#include <gtest/gtest.h>

#include <filesystem>

#include "Workspace.hpp"
#include "launcher/BuildInfo.hpp"
#include "support/FileText.hpp"
#include "support/FixtureArchive.hpp"
#include "support/FixtureRepo.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/SmallDisk.hpp"

namespace vorn::testing {
namespace {

namespace fs = std::filesystem;

// Publishes a fixture runtime (its top folder `top`, with `extra` members first) and a JVM
// index naming it, below www served by server, and points the workspace at them.
void publishRuntime(Workspace& ws, const LoopbackHttpServer& server, const std::string& top,
                    std::vector<ArchiveMember> extra = {}) {
  const fs::path www = server.root();
  FixtureRepo repo(www / "maven");
  std::vector<ArchiveMember> members = std::move(extra);
  for (auto m :
       {ArchiveMember::dir(top + "/"), ArchiveMember::dir(top + "/bin/"),
        ArchiveMember::file(
            top + "/bin/java",
            "#!/bin/sh\nVORN_E2E_RUNTIME=temurin-fixture exec " + realJava() + " \"$@\"\n", 0755),
        ArchiveMember::file(top + "/release", "JAVA_VERSION=\"17.0.9\"\n")})
    members.push_back(std::move(m));
  writeArchive(www / "jdk/temurin-17.zip", FixtureFormat::Zip, members);
  std::string temurin = R"({"17.0.9": "zip+)" + server.url() + "/jdk/temurin-17.zip\"}";
  publishJvmIndexModule(repo, Versions::coursierJvmIndexVersion(),
                        R"({"temurin": )" + temurin + "}");
  ws.header("vorn-jvm-version: temurin:17\n");
  ws.write(".vorn-repositories", fixtureRepoUri() + "\n" + server.url() + "/maven\n");
}

TEST(ProvisionedRuntimeTest, BothRoadsRunOnTheProvisionedRuntime) {
  Workspace ws;
  LoopbackHttpServer server(ws.root() / "www");
  const std::string top = "temurin17-fixture";
  publishRuntime(ws, server, top);

  VornRunResult child = ws.run({"--no-daemon", "env", "VORN_E2E_RUNTIME"});
  ASSERT_EQ(child.exitCode, 0) << child.describe();
  EXPECT_EQ(child.out, "env VORN_E2E_RUNTIME=temurin-fixture\n");

  VornRunResult daemon = ws.run({"echo", "on", "temurin"});
  ASSERT_EQ(daemon.exitCode, 0) << daemon.describe();
  EXPECT_EQ(daemon.out, "on temurin\n");
  std::string fingerprint = readText(ws.daemonDir() / "daemonLaunchFingerprint.json");
  EXPECT_NE(fingerprint.find("/" + top + "\""), std::string::npos) << fingerprint;
  EXPECT_NE(fingerprint.find(ws.root().string() + "/coursier/"), std::string::npos) << fingerprint;
}

// The disk of the archive cache fills up while the runtime is unpacked: the run fails saying
// so, and keeps nothing a later run would take for a whole runtime; once there is room, the
// next run unpacks it afresh and runs on it.
TEST(ProvisionedRuntimeTest, AFullDiskWhileUnpackingLeavesNoBrokenRuntime) {
  SmallDisk disk(512 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
  Workspace ws;
  LoopbackHttpServer server(ws.root() / "www");
  publishRuntime(ws, server, "temurin17-fixture",
                 {ArchiveMember::file("temurin17-fixture/lib/modules", std::string(1 << 20, 'm'))});
  ws.env.set("COURSIER_ARCHIVE_CACHE", disk.path().string());

  VornRunResult full = ws.run({"--no-daemon", "env", "VORN_E2E_RUNTIME"});
  EXPECT_NE(full.exitCode, 0) << full.describe();
  EXPECT_NE(full.err.find(": Write failed: No space left on device"), std::string::npos)
      << full.describe();
  std::vector<fs::path> kept;
  for (const auto& e : fs::recursive_directory_iterator(disk.path()))
    if (!e.is_directory()) kept.push_back(e.path());
  EXPECT_EQ(kept, std::vector<fs::path>{}) << full.describe();

  ASSERT_TRUE(disk.resize(8 << 20));
  VornRunResult roomy = ws.run({"--no-daemon", "env", "VORN_E2E_RUNTIME"});
  ASSERT_EQ(roomy.exitCode, 0) << roomy.describe();
  EXPECT_EQ(roomy.out, "env VORN_E2E_RUNTIME=temurin-fixture\n");
}

}  // namespace
}  // namespace vorn::testing
