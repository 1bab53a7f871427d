/*
 * Checks how option files are turned into lists of values, which system properties count as set by
 * the user, and the exit code that asks for a retry. Option files are written to temporary folders
 * and read with an environment passed in by the test, so the expected interpolation does not
 * depend on the caller's variables. The property test instead changes state that outlives it, and
 * has to undo this at its end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/SystemProperties.hpp"
#include "provision/ClientUtil.hpp"
#include "shared/Error.hpp"
#include "support/TempDir.hpp"

namespace vorn {
namespace {

using Lines = std::vector<std::string>;

// The content is a std::string so that a case can hold a NUL byte.
struct OptsCase {
  const char* name;
  std::string content;
  Lines values;
};

TEST(ClientUtilTest, ReadsOptionFileValues) {
  const EnvMap env = {{"A", "1"}, {"HOME", "/home/u"}};
  // Trimming only decides whether a line is blank or a comment; a kept value retains its blanks.
  // In the interpolation case $$ stands for one literal dollar, so $$A gives $A and not 1. The
  // control character case passes its length, 10, because a plain literal would end at the
  // embedded NUL.
  const OptsCase cases[] = {
      {"comments and blanks only", "# c\n\n   \n\t\n", {}},
      {"indented comments", "  # indented\n\t#tab\nvalue # kept\n", {"value # kept"}},
      {"values stay untrimmed", "  -Xmx1g  \n", {"  -Xmx1g  "}},
      {"interpolation", "a${A}b\n$A\n$$A\n${HOME}/x\n", {"a1b", "1", "$A", "/home/u/x"}},
      {"no final line break", "x\ny", {"x", "y"}},
      {"windows line breaks", "x\r\ny\r\n", {"x", "y"}},
      {"lone carriage returns", "x\ry\r", {"x", "y"}},
      {"control characters trim", std::string("\x01\x02 # c\x1f\n\x00\n", 10), {}},
      {"empty file", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps one case's file from reaching the next.
    testing::TempDir dir;
    const auto file = dir.write(".vorn-opts", c.content);
    EXPECT_EQ(ClientUtil::readOptsFileLines(AbsolutePath(file), env), c.values);
  }
}

TEST(ClientUtilTest, OptionFileErrors) {
  testing::TempDir dir;
  // A file that does not exist means no options, not an error.
  EXPECT_EQ(ClientUtil::readOptsFileLines(AbsolutePath(dir.path() / "none"), {}), Lines{});
  const auto missingVar = dir.write("a", "ok\n-D$MISSING\n");
  try {
    // The valid first line does not help: one missing variable fails the whole read.
    ClientUtil::readOptsFileLines(AbsolutePath(missingVar), {});
    ADD_FAILURE() << "no error";
  } catch (const InvalidArgument& e) {
    EXPECT_EQ(e.message().value_or(""), "Cannot interpolate missing env var 'MISSING'");
  }
  // The bad sequence follows the x, so its zero-based offset is the 1 in the message.
  const auto badUtf8 = dir.write("b", "x\xC0\xAF\n");
  std::filesystem::create_directories(dir.path() / "d");
  const std::pair<std::filesystem::path, std::string> unreadable[] = {
      {badUtf8, "Malformed UTF-8 input in " + badUtf8.string() + " at byte 1"},
      {dir.path() / "d", "Cannot read " + (dir.path() / "d").string() + ": Is a directory"},
  };
  for (const auto& [path, message] : unreadable) {
    SCOPED_TRACE(path.string());
    try {
      ClientUtil::readOptsFileLines(AbsolutePath(path), {});
      ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.message().value_or(""), message);
    }
  }
}

// The names show that the first dot-separated part is compared whole and with case: java.home is
// left out, but javaagent and Java.home.x are kept. A dot is not required, as os alone is left out
// too.
TEST(ClientUtilTest, UserSetPropertiesLeaveTheRuntimesOut) {
  const std::vector<std::pair<std::string, bool>> names = {
      {"library.jline.path", true},
      {"nodots", true},
      {"Java.home.x", true},
      {"...", true},
      {"javaagent", true},
      {"java.home", false},
      {"user.dir.extra", false},
      {"line.separator", false},
      {"jdk.x", false},
      {"sun.y", false},
      {"native.z", false},
      {"path.w", false},
      {"os", false},
      {"file.encoding", false},
  };
  for (const auto& [name, _] : names) SystemProperties::set(name, "v-" + name);
  const auto props = ClientUtil::getUserSetProperties();
  for (const auto& [name, kept] : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(props.count(name), kept ? 1u : 0u);
    if (kept) {
      EXPECT_EQ(props.at(name), "v-" + name);
    }
  }
  // This test never set these two, so they must not be reported as the user's.
  EXPECT_EQ(props.count("os.name"), 0u);
  EXPECT_EQ(props.count("user.home"), 0u);
  // The properties are shared by the whole process, so they are removed before other tests can see
  // them.
  for (const auto& [name, _] : names) SystemProperties::remove(name);
  EXPECT_EQ(ClientUtil::getUserSetProperties().count("nodots"), 0u);
}

TEST(ClientUtilTest, RetryExitCode) { EXPECT_EQ(ClientUtil::ServerExitPleaseRetry(), 101); }

}  // namespace
}  // namespace vorn
