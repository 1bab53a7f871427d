#include <gtest/gtest.h>

#include "launcher/BuildInfo.hpp"
#include "launcher/Interpolation.hpp"
#include "shared/Error.hpp"
#include "support/TempDir.hpp"

namespace vorn {
namespace {

using constants::Util::interpolateEnvVars;

const EnvMap kEnv{{"A", "x"}, {"A_B", "y"}, {"P", "a$1\\b"}, {"E", ""}};

struct Case {
  std::string_view text;
  std::string_view out;
};
const Case kCases[] = {
    {"${A}/lib", "x/lib"},
    {"$A_B", "y"},
    {"$A-B", "x-B"},
    {"${A}_B", "x_B"},
    {"$P", "a$1\\b"},  // an inserted value is never read again
    {"$P$A", "a$1\\bx"},
    {"$$", "$"},
    {"${$}", "$"},
    {"$$$", "$$"},
    {"$${A}", "${A}"},
    {"$a", "$a"},
    {"${abc}", "${abc}"},
    {"$1", "$1"},
    {"$ A", "$ A"},
    {"${A", "${A"},
    {"${}", "${}"},
    {"$", "$"},
    {"x$E-y", "x-y"},  // an empty value is a value
    {"no dollar", "no dollar"},
    {"-Dp=${A}${A_B}$A", "-Dp=xyx"},
};

TEST(InterpolationTest, ReplacesReferences) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(interpolateEnvVars(c.text, kEnv), c.out);
  }
}

TEST(InterpolationTest, MissingNameRaises) {
  for (std::string_view text : {"$MISSING", "$A ${A_B} ${MISSING} $OTHER"}) {
    SCOPED_TRACE(text);
    try {
      interpolateEnvVars(text, kEnv);
      ADD_FAILURE() << "no error";
    } catch (const InvalidArgument& e) {
      EXPECT_EQ(e.message(), "Cannot interpolate missing env var 'MISSING'");
    }
  }
  EXPECT_EQ(interpolateEnvVars("$M1-${M2}-$A", kEnv,
                               [](const std::string& name) { return "<" + name + ">"; }),
            "<M1>-<M2>-x");
}

class EnvForInterpolationTest : public ::testing::Test {
 protected:
  testing::TempDir tmp_{"vorn-interp"};
  std::filesystem::path dir_ = tmp_.path();
};

TEST_F(EnvForInterpolationTest, WorkspaceEntriesReplaceProcessOnes) {
  AbsolutePath ws(dir_);
  EnvMap process{{"PWD", "/elsewhere"}, {"HOME", "/home/u"}, {"VORN_VERSION", "old"}};
  EnvMap env = internal::Util::envForInterpolation(ws, process);
  EXPECT_EQ(*env.find("PWD"), ws.string());
  EXPECT_EQ(*env.find("WORKSPACE"), ws.string());
  EXPECT_EQ(*env.find("PWD_URI"), "file://" + ws.string() + "/");
  EXPECT_EQ(*env.find("VORN_VERSION"), VORN_BUILD_VERSION);
  EXPECT_EQ(*env.find("VORN_BIN_PLATFORM"), "1");
  EXPECT_EQ(*env.find("HOME"), "/home/u");
  EXPECT_EQ(env.size(), 6u);
  EXPECT_EQ(interpolateEnvVars("$WORKSPACE/out", env), ws.string() + "/out");
}

TEST_F(EnvForInterpolationTest, AbsentBuildValueLeavesItsVariableOut) {
  AbsolutePath ws(dir_);
  EnvMap process{{"VORN_VERSION", "from-process"}, {"VORN_BIN_PLATFORM", "7"}};
  BuildInfo::Record info;
  info.vornBinPlatform = "1";
  EnvMap env = internal::Util::envForInterpolation(ws, process, info);
  EXPECT_EQ(env.find("VORN_VERSION"), nullptr);
  EXPECT_EQ(*env.find("VORN_BIN_PLATFORM"), "1");
  try {
    interpolateEnvVars("-Dv=$VORN_VERSION", env);
    ADD_FAILURE() << "no error";
  } catch (const InvalidArgument& e) {
    EXPECT_EQ(e.message(), "Cannot interpolate missing env var 'VORN_VERSION'");
  }
}

TEST_F(EnvForInterpolationTest, FileUriEncoding) {
  std::filesystem::create_directory(dir_ / "a b%#\xc3\xa9[]");
  std::string base = "file://" + dir_.string();
  struct UriCase {
    std::filesystem::path path;
    std::string uri;
  };
  const UriCase cases[] = {
      {dir_ / "a b%#\xc3\xa9[]", base + "/a%20b%25%23%C3%A9%5B%5D/"},     // existing directory
      {dir_ / "f@x:1,y=$&+;'()!*~_-.", base + "/f@x:1,y=$&+;'()!*~_-."},  // kept as they are
      {dir_ / "not-there?", base + "/not-there%3F"},
      {"/", "file:///"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(internal::Util::fileUri(AbsolutePath(c.path)), c.uri);
  }
}

}  // namespace
}  // namespace vorn
