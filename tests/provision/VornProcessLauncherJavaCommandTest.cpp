/*
 * Checks how the launcher builds a JVM start: the run folder name, the variables added to the
 * child's environment and the full java command line. The command tests prepare a Java home and
 * option files through the fixture, then compare the whole argument vector, so a changed order
 * fails just as a changed value does. System properties are state shared by the whole process, so
 * the tests that set them undo that before they end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ChildrenFixture.hpp"
#include "platform/SystemProperties.hpp"
#include "provision/Jvm.hpp"
#include "provision/VornProcessLauncherChildProcesses.hpp"
#include "provision/VornProcessLauncherJavaCommand.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// These stand after the system properties and the timeout and before the flags that depend on the
// JVM version.
const Args kEncodings = {"-Dfile.encoding=UTF-8", "-Dsun.stdout.encoding=UTF-8",
                         "-Dsun.stderr.encoding=UTF-8"};

// Sets a launcher system property for the length of a test.
struct ScopedProperty {
  std::string name;
  ScopedProperty(std::string n, std::string value) : name(std::move(n)) {
    SystemProperties::set(name, std::move(value));
  }
  // The name is removed, not set back to an earlier value, so use this only for names that nothing
  // else in the process needs.
  ~ScopedProperty() { SystemProperties::remove(name); }
};

TEST(RunFolderNameTest, HashesTheUuidHalvesIntoEightHexDigits) {
  struct Case {
    uint64_t msb, lsb;
    const char* name;
  };
  // The two halves are XORed, then the upper and lower 32 bits of that result are XORed with each
  // other. For 0xab and 0xc << 32 this is 0xc ^ 0xab = 0xa7, padded with zeros to eight digits; in
  // the third case 0x01234567 ^ 0x89abcdef gives 88888888.
  const Case cases[] = {
      {0, 0, "00000000"},
      {0xab, uint64_t{0xc} << 32, "000000a7"},
      {0x0123456789abcdef, 0, "88888888"},
      {0xffffffff00000000, 1, "fffffffe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VornProcessLauncher::runFolderName(c.msb, c.lsb), c.name);
  }
  const std::string a = VornProcessLauncher::freshRunFolderName();
  EXPECT_EQ(a.size(), 8u);
  EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f');
  })) << a;
  EXPECT_NE(VornProcessLauncher::freshRunFolderName(), VornProcessLauncher::freshRunFolderName());
}

TEST(AddedVariablesTest, FollowTheCallersEnvironment) {
  const AbsolutePath workspace("/work/my space");
  // The expected executable is the running test binary itself, read through Linux's /proc link.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  struct Case {
    const char* name;
    EnvMap environment;
    std::optional<std::string> executable;  // VORN_EXECUTABLE_PATH when added
    std::optional<std::string> javaOptions;
  };
  // Blank option texts count as unset and outer blanks are trimmed. JDK_JAVA_OPTIONS goes before
  // JAVA_OPTS, joined by one blank. An executable path that the caller already has is left out of
  // the result, not repeated.
  const Case cases[] = {
      {"nothing set", {}, self, std::nullopt},
      {"JAVA_OPTS alone, trimmed", {{"JAVA_OPTS", " \t-Xmx1g -Da=b  "}}, self, "-Xmx1g -Da=b"},
      {"JDK_JAVA_OPTIONS alone", {{"JDK_JAVA_OPTIONS", "-Xss2m"}}, self, "-Xss2m"},
      {"both, JDK_JAVA_OPTIONS first",
       {{"JAVA_OPTS", "-Xmx1g"}, {"JDK_JAVA_OPTIONS", "-Xss2m"}},
       self,
       "-Xss2m -Xmx1g"},
      {"both blank", {{"JAVA_OPTS", "  "}, {"JDK_JAVA_OPTIONS", "\t"}}, self, std::nullopt},
      {"executable path already set",
       {{"VORN_EXECUTABLE_PATH", "/elsewhere/vorn"}},
       std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvMap expected = {{"VORN_WORKSPACE_ROOT", "/work/my space"},
                       {"VORN_ENABLE_STATIC_CHECKS", "true"}};
    if (c.executable) expected.set("VORN_EXECUTABLE_PATH", *c.executable);
    if (c.javaOptions) expected.set("JDK_JAVA_OPTIONS", *c.javaOptions);
    EXPECT_EQ(VornProcessLauncher::addedVariables(workspace, c.environment).entries(),
              expected.entries());
  }
}

class JavaCommandTest : public testing::ChildrenFixture {};

TEST_F(JavaCommandTest, RuntimeOptionsFollowTheJvmVersion) {
  const std::string homeJava = (fakeHome / "bin" / "java").string();
  struct Case {
    std::optional<std::string> id;  // none: the default, zulu:25
    bool newRuntime;
  };
  // The two extra flags need a major version of at least 23 in the id. "zulu:latest" holds no
  // number, so it is treated like an older runtime.
  const Case cases[] = {
      {std::nullopt, true}, {"21", false}, {"zulu:latest", false}, {"temurin:23.0.1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id.value_or("(default)"));
    useJavaHome(c.id, fakeHome);
    Args expected = {homeJava};
    expected.insert(expected.end(), kEncodings.begin(), kEncodings.end());
    if (c.newRuntime) {
      expected.insert(expected.end(), {"--sun-misc-unsafe-memory-access=allow",
                                       "--enable-native-access=ALL-UNNAMED"});
    }
    expected.insert(expected.end(), {"-cp", classPath[0].string() + ":" + classPath[1].string()});
    EXPECT_EQ(
        VornProcessLauncher::vornLaunchJvmCommand(classPath, effectiveEnv(), workspace, {}, launch),
        expected);
  }
  // With the system's java there is no Java home, so the command is the bare name and the
  // version-dependent flags are left out.
  useSystemJava();
  Args expected = {"java"};
  expected.insert(expected.end(), kEncodings.begin(), kEncodings.end());
  expected.insert(expected.end(), {"-cp", classPath[0].string() + ":" + classPath[1].string()});
  EXPECT_EQ(
      VornProcessLauncher::vornLaunchJvmCommand(classPath, effectiveEnv(), workspace, {}, launch),
      expected);
}

TEST_F(JavaCommandTest, PropertiesTimeoutAndJavaOptionsStandInOrder) {
  useJavaHome(std::nullopt, fakeHome);
  ScopedProperty first("VORN_FIRST", "a value with blanks");
  // Only names that start with VORN_ become -D options, so this one must not show up below.
  ScopedProperty other("vorn.other", "not passed here");
  ScopedProperty second("VORN_SECOND", "");
  // The timeout is passed on as text; a value that is not a number reaches the command unchanged.
  launch.processEnv.set("VORN_SERVER_TIMEOUT_MILLIS", "soon, not a number");
  // Five lines give three options: the indented remark and the empty line are dropped, blanks
  // around an option are kept, and "$$" becomes a single "$".
  testing::writeText(workspace / ".vorn-jvm-opts",
                     "-Xmx1g\n  # a remark\n  -Dspaced=kept  \n\n-Dp=$$x\n");

  const Args expected = {(fakeHome / "bin" / "java").string(),
                         "-DVORN_FIRST=a value with blanks",
                         "-DVORN_SECOND=",
                         "-Dvorn.server_timeout=soon, not a number",
                         kEncodings[0],
                         kEncodings[1],
                         kEncodings[2],
                         Jvm::jdk23PlusFlags()[0],
                         Jvm::jdk23PlusFlags()[1],
                         "-Xmx1g",
                         "  -Dspaced=kept  ",
                         "-Dp=$x",
                         "-cp",
                         classPath[0].string() + ":" + classPath[1].string()};
  EXPECT_EQ(
      VornProcessLauncher::vornLaunchJvmCommand(classPath, effectiveEnv(), workspace, {}, launch),
      expected);
  EXPECT_EQ(VornProcessLauncher::vornServerTimeout(launch.processEnv), "soon, not a number");
  EXPECT_EQ(VornProcessLauncher::vornServerTimeout(EnvMap{}), std::nullopt);
}

TEST(PlatformCheckTest, WindowsIsTheOsNamesPrefix) {
  const std::optional<std::string> saved = SystemProperties::get("os.name");
  EXPECT_FALSE(VornProcessLauncher::isWin());
  SystemProperties::set("os.name", "Windows 11");
  EXPECT_TRUE(VornProcessLauncher::isWin());
  // The prefix match is case-sensitive, so the lower-case name is not taken for Windows.
  SystemProperties::set("os.name", "windows");
  EXPECT_FALSE(VornProcessLauncher::isWin());
  // The EXPECT macros do not end the test, so this line is reached even after a failed check and
  // later tests see the old value. If none was set before, "Linux" is left in place.
  SystemProperties::set("os.name", saved.value_or("Linux"));
}

}  // namespace
}  // namespace vorn
