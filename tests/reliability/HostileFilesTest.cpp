// Each file of the daemon directory and each cache file replaced by something hostile while a
// daemon runs: the next run recovers or fails naming the file, and never hangs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "Workspace.hpp"
#include "launcher/BuildInfo.hpp"
#include "support/FileText.hpp"
#include "support/FixtureArchive.hpp"
#include "support/FixtureRepo.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/WaitUntil.hpp"

namespace vorn::testing {
namespace {

namespace fs = std::filesystem;

enum class Hostile { Garbage, Empty, Directory, DanglingLink, Unreadable };

struct HostileCase {
  std::string file;  // below the daemon directory
  Hostile form;
  bool fileLocks = false;
  bool provisioned = false;  // a runtime other than "system", so that the Java-home cache is read
};

std::string formName(Hostile form) {
  switch (form) {
    case Hostile::Garbage:
      return "Garbage";
    case Hostile::Empty:
      return "Empty";
    case Hostile::Directory:
      return "Directory";
    case Hostile::DanglingLink:
      return "DanglingLink";
    case Hostile::Unreadable:
      return "Unreadable";
  }
  return "";
}

std::string caseName(const ::testing::TestParamInfo<HostileCase>& info) {
  std::string name;
  for (char c : info.param.file) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name + "_" + formName(info.param.form) + (info.param.fileLocks ? "_FileLocks" : "");
}

std::vector<HostileCase> allCases() {
  const Hostile forms[] = {Hostile::Garbage, Hostile::Empty, Hostile::Directory,
                           Hostile::DanglingLink, Hostile::Unreadable};
  std::vector<HostileCase> cases;
  for (Hostile form : forms) {
    for (const char* file : {"processId", "socketPort", "stdout", "stderr"})
      cases.push_back({file, form});
    for (bool fileLocks : {false, true}) {
      cases.push_back({"launcherLock", form, fileLocks});
      cases.push_back({"daemonLock", form, fileLocks});
    }
    cases.push_back({"cache/vorn-daemon-classpath", form});
    cases.push_back({"cache/java-home", form, false, true});
  }
  return cases;
}

// A workspace whose header names a runtime served by a loopback server, as the provisioned
// runtime end-to-end test builds it: the launcher resolves and caches its Java home.
struct ProvisionedRuntime {
  explicit ProvisionedRuntime(Workspace& ws)
      : www(ws.root() / "www"), server(std::make_unique<LoopbackHttpServer>(www)) {
    FixtureRepo repo(www / "maven");
    const std::string top = "temurin17-fixture";
    writeArchive(www / "jdk/temurin-17.zip", FixtureFormat::Zip,
                 {ArchiveMember::dir(top + "/"), ArchiveMember::dir(top + "/bin/"),
                  ArchiveMember::file(top + "/bin/java",
                                      "#!/bin/sh\nexec " + realJava() + " \"$@\"\n", 0755),
                  ArchiveMember::file(top + "/release", "JAVA_VERSION=\"17.0.9\"\n")});
    publishJvmIndexModule(
        repo, Versions::coursierJvmIndexVersion(),
        R"({"temurin": {"17.0.9": "zip+)" + server->url() + "/jdk/temurin-17.zip\"}}");
    ws.header("vorn-jvm-version: temurin:17\n");
    ws.write(".vorn-repositories", fixtureRepoUri() + "\n" + server->url() + "/maven\n");
  }
  fs::path www;
  std::unique_ptr<LoopbackHttpServer> server;
};

void makeHostile(const fs::path& file, Hostile form, const fs::path& scratch) {
  std::string original = fs::is_regular_file(file) ? readText(file) : "";
  std::error_code ec;
  fs::remove_all(file, ec);
  switch (form) {
    case Hostile::Garbage:
      writeText(file, std::string("\x01\xff{[garbage\0 -17:x", 19));
      break;
    case Hostile::Empty:
      writeText(file, "");
      break;
    case Hostile::Directory:
      fs::create_directories(file);
      break;
    case Hostile::DanglingLink:
      fs::create_symlink(scratch / "nowhere" / "gone", file);
      break;
    case Hostile::Unreadable:
      writeText(file, original);
      fs::permissions(file, fs::perms::none);
      break;
  }
}

void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.file << " " << formName(c.form) << (c.fileLocks ? " (file locks)" : "");
}

// Root reads a file without read permission all the same, through the capabilities that
// override file permissions. As root, the runs of an Unreadable case go without them, as an
// ordinary user's would: setpriv drops them from the bounding set of the launcher and of the
// daemon it starts (which also reads its files: it watches its processId).
std::vector<std::string> readerCommand(const HostileCase& c) {
  if (c.form != Hostile::Unreadable || ::geteuid() != 0) return {};
  return {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"};
}

class HostileFilesTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileFilesTest, TheNextRunRecoversOrNamesTheFile) {
  const HostileCase& c = GetParam();
  Workspace ws;
  std::optional<ProvisionedRuntime> runtime;
  if (c.provisioned) runtime.emplace(ws);
  auto run = [&](const std::string& marker, std::vector<std::string> through) {
    VornRunRequest request{withKind(c.fileLocks, {"echo", marker}), ws.env, ws.dir(), std::nullopt,
                           std::chrono::milliseconds(40000)};
    request.through = std::move(through);
    return runVorn(request);
  };

  VornRunResult warm = run("warm", readerCommand(c));
  ASSERT_EQ(warm.exitCode, 0) << warm.describe();
  // A PID launcherLock exists only while a launcher holds it; the others are all there now.
  const fs::path target = ws.daemonDir() / c.file;
  const auto daemon = ws.daemonPid();
  ASSERT_TRUE(daemon);
  makeHostile(target, c.form, ws.root());
  if (c.file == "processId") {
    // Its processId gone, the daemon exits, as it is meant to; the next command comes later.
    ASSERT_TRUE(waitUntil([&] { return !processAlive(*daemon); }, 20000));
  }

  // A port that cannot be read is read again until the launch limit, which need not be the
  // whole 10 s here.
  const bool waitsOutTheLimit = c.file == "socketPort";
  if (waitsOutTheLimit) ws.env.set("VORN_TEST_SERVER_INIT_WAIT_MILLIS", "1000");
  VornRunResult after = run("after", readerCommand(c));
  ASSERT_FALSE(after.timedOut) << after.describe();
  if (after.exitCode != 0) {
    EXPECT_EQ(after.exitCode, 1);
    EXPECT_NE(after.err.find(target.string()), std::string::npos) << after.describe();
    if (waitsOutTheLimit) {
      EXPECT_TRUE(
          after.err.starts_with("vorn::RuntimeError: server launch failed (timeout was "
                                "1000ms)\n"))
          << after.describe();
    }
    ws.env.erase("VORN_TEST_SERVER_INIT_WAIT_MILLIS");
    // What the message asks of the user: the named file goes, and with it any daemon that can
    // no longer be reached.
    std::error_code ec;
    fs::remove_all(target, ec);
    stopDaemon(ws.daemonDir());
    after = run("after", readerCommand(c));
    ASSERT_FALSE(after.timedOut) << after.describe();
  }
  EXPECT_EQ(after.exitCode, 0) << after.describe();
  EXPECT_EQ(after.out, "after\n") << after.describe();
}

INSTANTIATE_TEST_SUITE_P(EachFileAndForm, HostileFilesTest, ::testing::ValuesIn(allCases()),
                         caseName);

}  // namespace
}  // namespace vorn::testing
