/*
 * Checks how launcher options are looked up and turned into JVM settings. A lookup goes through
 * the dot-file, the file under .config, build.vorn.yaml and the header of build.vorn, and stops at
 * the first that exists. The values then have their variables filled in and feed the JVM options
 * and the runtime's major version. Most tests write the files into a fresh folder for each case,
 * so no case sees another's sources.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "provision/Jvm.hpp"
#include "provision/VornProcessLauncher.hpp"
#include "shared/Error.hpp"
#include "shared/json/JsonPath.hpp"
#include "support/TempDir.hpp"

namespace vorn {
namespace {

using Lines = std::vector<std::string>;
using Files = std::vector<std::pair<std::string, std::string>>;

// MYVAR is for the interpolation cases; NOPE is left out on purpose of this map, as the error case
// needs it missing.
const EnvMap kProcessEnv = {{"MYVAR", "v"}, {"PATH", "/bin"}};

// The files to create, as path and content, and the values expected for vorn-opts.
struct LookupCase {
  const char* name;
  Files files;
  Lines values;
};

TEST(VornProcessLauncherTest, LoadsTheFirstSourceThatExists) {
  // Existence decides, not content: a dot-file with only remarks, or a YAML file without the key,
  // gives no values and still hides what comes after it. Lines of an option file keep their outer
  // blanks, while blank lines and remarks are dropped.
  const LookupCase cases[] = {
      {"nothing", {}, {}},
      {"empty dot-file hides the others",
       {{".vorn-opts", "# only a remark\n\n  \n"},
        {".config/vorn-opts", "--cfg\n"},
        {"build.vorn.yaml", "vorn-opts: [--hdr]\n"}},
       {}},
      {"dot-file before .config",
       {{".vorn-opts", "--dot\n"}, {".config/vorn-opts", "--cfg\n"}},
       {"--dot"}},
      {".config before the header",
       {{".config/vorn-opts", "  --cfg  \n  # remark\n"}, {"build.vorn.yaml", "vorn-opts: x\n"}},
       {"  --cfg  "}},
      {"yaml header before build.vorn",
       {{"build.vorn.yaml", "other: 1\n"}, {"build.vorn", "//| vorn-opts: [--x]\n"}},
       {}},
      {"header of build.vorn",
       {{"build.vorn", "//| vorn-opts: [--x, --y]\nobject b\n"}},
       {"--x", "--y"}},
      {"one text", {{"build.vorn.yaml", "vorn-opts: --single\n"}}, {"--single"}},
      {"a key without a value gives none", {{"build.vorn.yaml", "vorn-opts:\n"}}, {}},
      {"interpolated header values",
       {{"build.vorn.yaml", "vorn-opts: ['${MYVAR}', '$$MYVAR', '$VORN_VERSION']\n"}},
       {"v", "$MYVAR", VORN_BUILD_VERSION}},
      {"interpolated option file", {{".vorn-opts", "-Dp=${MYVAR}\n$$\n"}}, {"-Dp=v", "$"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    for (const auto& [name, content] : c.files) dir.write(name, content);
    EXPECT_EQ(
        VornProcessLauncher::loadVornConfig("vorn-opts", AbsolutePath(dir.path()), kProcessEnv),
        c.values);
  }
}

TEST(VornProcessLauncherTest, WorkspaceVariablesComeFromTheWorkspace) {
  testing::TempDir dir;
  dir.write(".vorn-opts", "$WORKSPACE/a\n${PWD}\n");
  // The caller's PWD differs from the workspace on purpose: both variables must give the workspace
  // folder, so this entry has to lose.
  const EnvMap env = {{"PWD", "/elsewhere"}};
  EXPECT_EQ(VornProcessLauncher::loadVornConfig("vorn-opts", AbsolutePath(dir.path()), env),
            (Lines{dir.path().string() + "/a", dir.path().string()}));
}

TEST(VornProcessLauncherTest, LookupErrors) {
  struct Case {
    const char* name;
    Files files;
    // A failed lookup must raise, not give an empty list. The position 3:1 is the line and column
    // of the stray header line, which comes after an empty line and so is no longer part of the
    // header.
    std::string message;
  } cases[] = {
      {"missing variable",
       {{"build.vorn.yaml", "vorn-opts: [$NOPE]\n"}},
       "Cannot interpolate missing env var 'NOPE'"},
      {"misplaced header line",
       {{"build.vorn", "//| a: 1\n\n//| vorn-opts: x\n"}},
       "[error] build.vorn:3:1\n//| vorn-opts: x\n^\nYAML header comments can only occur at the "
       "start of the file\n"},
      {"YAML error",
       {{"build.vorn.yaml", "vorn-opts: [x\n"}},
       "Failed parsing build header: end of sequence flow not found"},
      {"wrong shape",
       {{"build.vorn.yaml", "vorn-opts: {a: b}\n"}},
       "expected string, got dictionary at $"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    for (const auto& [name, content] : c.files) dir.write(name, content);
    try {
      VornProcessLauncher::loadVornConfig("vorn-opts", AbsolutePath(dir.path()), kProcessEnv);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.message().value_or(""), c.message);
    }
  }
}

TEST(VornProcessLauncherTest, ComputesJvmOptions) {
  testing::TempDir dir;
  const AbsolutePath ws(dir.path());
  dir.write(".vorn-jvm-opts", "-Xmx1g\n");
  // JAVA_OPTS is split like shell arguments, so the quoted text becomes one option with its blank
  // kept and its quotes gone. The workspace's own options come first, then JAVA_OPTS, then
  // JDK_JAVA_OPTIONS.
  const EnvMap env = {{"JAVA_OPTS", "-Da=1 '-Db=x y'"}, {"JDK_JAVA_OPTIONS", "-Dc"}};
  EXPECT_EQ(VornProcessLauncher::computeJvmOpts(ws, env, kProcessEnv),
            (Lines{"-Xmx1g", "-Da=1", "-Db=x y", "-Dc"}));
  EXPECT_EQ(VornProcessLauncher::computeJvmOpts(ws, {}, kProcessEnv), Lines{"-Xmx1g"});
  EXPECT_EQ(VornProcessLauncher::computeJvmOpts(ws, {{"JAVA_OPTS", ""}}, kProcessEnv),
            Lines{"-Xmx1g"});
  try {
    VornProcessLauncher::computeJvmOpts(ws, {{"JAVA_OPTS", "'unclosed"}}, kProcessEnv);
    ADD_FAILURE() << "no error";
  } catch (const InvalidArgument& e) {
    // rfind with position 0 tests for a prefix; the rest of the message is left open.
    EXPECT_EQ(e.message().value_or("").rfind("Failed to parse shell args: ", 0), 0u);
  }
}

TEST(VornProcessLauncherTest, MajorVersionOfTheJvmId) {
  // The number is read from the last part between colons, up to its first dot: "a:b:11.2" gives
  // "11.2" and then 11. Empty parts at the end are ignored, so "zulu:21::" gives 21. One leading
  // plus is accepted, while text that is no number or does not fit an int32_t gives no version.
  const std::pair<std::string, std::optional<int32_t>> cases[] = {
      {"zulu:25", 25},          {"21", 21},
      {"temurin:17.0.9", 17},   {"zulu", std::nullopt},
      {"zulu:", std::nullopt},  {"system", std::nullopt},
      {"zulu:.", std::nullopt}, {":", std::nullopt},
      {"", std::nullopt},       {"zulu:+8", 8},
      {"a:b:11.2", 11},         {"x:99999999999", std::nullopt},
      {"x:1e3", std::nullopt},  {"x:+-1", std::nullopt},
      {"zulu:21::", 21},
  };
  for (const auto& [id, major] : cases) {
    SCOPED_TRACE(id);
    EXPECT_EQ(VornProcessLauncher::jvmMajorOfId(id), major);
  }
}

TEST(VornProcessLauncherTest, ResolvedJvmMajorReadsTheFirstConfiguredId) {
  // With several ids the first one counts, and with no setting the built-in default gives 25.
  // "system" names no version, so there is no major.
  const std::pair<Files, std::optional<int32_t>> cases[] = {
      {{}, 25},
      {{{"build.vorn.yaml", "vorn-jvm-version: [zulu:21, zulu:17]\n"}}, 21},
      {{{".vorn-jvm-version", "system\n"}}, std::nullopt},
      {{{".config/vorn-jvm-version", "temurin:17.0.2\n"}}, 17},
  };
  for (const auto& [files, major] : cases) {
    testing::TempDir dir;
    for (const auto& [name, content] : files) dir.write(name, content);
    SCOPED_TRACE(files.empty() ? "default" : files.front().first);
    EXPECT_EQ(VornProcessLauncher::resolvedJvmMajor(AbsolutePath(dir.path()), kProcessEnv), major);
  }
}

TEST(VornProcessLauncherTest, JvmConstants) {
  // The order counts too, because the launcher's command tests pick these flags by index.
  EXPECT_EQ(Jvm::jdk23PlusFlags(),
            (Lines{"--sun-misc-unsafe-memory-access=allow", "--enable-native-access=ALL-UNNAMED"}));
  EXPECT_EQ(Jvm::gitHubJvmIndexVersion(), "github");
}

}  // namespace
}  // namespace vorn
