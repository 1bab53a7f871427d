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

namespace vorn::testing {
namespace {

namespace fs = std::filesystem;

TEST(ProvisionedRuntimeTest, BothRoadsRunOnTheProvisionedRuntime) {
  Workspace ws;
  fs::path www = ws.root() / "www";
  LoopbackHttpServer server(www);
  FixtureRepo repo(www / "maven");
  const std::string top = "temurin17-fixture";
  writeArchive(
      www / "jdk/temurin-17.zip", FixtureFormat::Zip,
      {ArchiveMember::dir(top + "/"), ArchiveMember::dir(top + "/bin/"),
       ArchiveMember::file(
           top + "/bin/java",
           "#!/bin/sh\nVORN_E2E_RUNTIME=temurin-fixture exec " + realJava() + " \"$@\"\n", 0755),
       ArchiveMember::file(top + "/release", "JAVA_VERSION=\"17.0.9\"\n")});
  std::string temurin = R"({"17.0.9": "zip+)" + server.url() + "/jdk/temurin-17.zip\"}";
  publishJvmIndexModule(repo, Versions::coursierJvmIndexVersion(),
                        R"({"temurin": )" + temurin + "}");
  ws.header("vorn-jvm-version: temurin:17\n");
  ws.write(".vorn-repositories", fixtureRepoUri() + "\n" + server.url() + "/maven\n");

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

}  // namespace
}  // namespace vorn::testing
