#include <gtest/gtest.h>

#include "launcher/BuildInfo.hpp"
#include "shared/Error.hpp"

namespace vorn {
namespace {

TEST(BuildInfoTest, ValuesOfThisBuild) {
  EXPECT_EQ(BuildInfo::vornVersion(), VORN_BUILD_VERSION);
  EXPECT_EQ(BuildInfo::defaultJvmVersion(), "zulu:25");  // stored as "zulu\:25"
  EXPECT_EQ(BuildInfo::vornBinPlatform(), "1");
  EXPECT_EQ(BuildInfo::coursierJvmIndexVersion(), "0.0.5");
  EXPECT_EQ(BuildInfo::vornDocUrl(), "https://docs.example.invalid/vorn");
  EXPECT_EQ(BuildInfo::buildInfoProperties().at("defaultJvmVersion"), "zulu:25");
  EXPECT_EQ(BuildInfo::buildInfoProperties().size(), 5u);

  EXPECT_EQ(util::BuildInfo::vornVersion(), BuildInfo::vornVersion());
  EXPECT_EQ(util::BuildInfo::coursierVersion(), "2.1.26");
  EXPECT_EQ(util::BuildInfo::vornBinPlatform(), "1");
  EXPECT_EQ(util::BuildInfo::vornProjectUrl(), "https://source.example.invalid/vorn");

  EXPECT_EQ(Versions::coursierJvmIndexVersion(), "0.0.5");
  EXPECT_EQ(Versions::jlineNativeVersion(), "3.29.0");
}

TEST(BuildInfoTest, ResourcesAreStoredEscaped) {
  auto text = builtInResource("vorn/constants/BuildInfo.buildinfo.properties");
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with("#"));
  EXPECT_NE(text->find("\ndefaultJvmVersion=zulu\\:25\n"), std::string_view::npos);
  EXPECT_TRUE(builtInResource("vorn/util/BuildInfo.buildinfo.properties"));
  EXPECT_TRUE(builtInResource("vorn/client/Versions.buildinfo.properties"));
  EXPECT_FALSE(builtInResource("vorn/client/Other.buildinfo.properties"));
}

// A fresh child process: nothing has been loaded there yet.
TEST(BuildInfoDeathTest, ReadingVersionsLoadsNoBuildInfo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (BuildInfo::isLoaded() || util::BuildInfo::isLoaded() || Versions::isLoaded()) {
          std::_Exit(2);
        }
        bool ok = Versions::jlineNativeVersion() == "3.29.0" && Versions::isLoaded();
        ok = ok && !BuildInfo::isLoaded() && !util::BuildInfo::isLoaded();
        ok = ok && util::BuildInfo::vornVersion() == VORN_BUILD_VERSION && !BuildInfo::isLoaded();
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(BuildInfoTest, MissingResourcesAndReadErrors) {
  struct Case {
    const char* name;
    std::function<void()> load;
    std::string message;
  };
  const Case cases[] = {
      {"BuildInfo", [] { BuildInfo::load(std::nullopt); },
       "Could not load resource BuildInfo.buildinfo.properties"},
      {"util.BuildInfo", [] { util::BuildInfo::load(std::nullopt); },
       "Could not load resource BuildInfo.buildinfo.properties"},
      {"Versions", [] { Versions::load(std::nullopt); },
       "Could not load resource Versions.buildinfo.properties"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.load();
      ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.typeName(), "vorn::RuntimeError");
      EXPECT_EQ(e.message(), c.message);
    }
  }

  // BuildInfo wraps a read error; the other two let it through as it is.
  try {
    BuildInfo::load("vornVersion=\\uZZZZ\n");
    ADD_FAILURE() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.typeName(), "vorn::RuntimeError");
    EXPECT_EQ(stackTraceText(std::current_exception()),
              "vorn::RuntimeError: Could not read resource BuildInfo.buildinfo.properties\n"
              "Caused by: vorn::InvalidArgument: Malformed \\uxxxx encoding.\n");
  }
  EXPECT_THROW(Versions::load("a=\\u1\n"), InvalidArgument);
  EXPECT_THROW(util::BuildInfo::load("a=\\u1\n"), InvalidArgument);
}

// A key the resource lacks is an absent value, not an empty text; an empty value stays present.
TEST(BuildInfoTest, MissingKeyIsAbsent) {
  const char* text = "#only a comment\nvornVersion=\njlineNativeVersion=9\n";
  struct Case {
    const char* name;
    std::optional<std::string> value;
    std::optional<std::string> expected;
  };
  const BuildInfo::Record constants = BuildInfo::load(text);
  const util::BuildInfo::Record util = util::BuildInfo::load(text);
  const Versions::Record versions = Versions::load(text);
  const Case cases[] = {
      {"BuildInfo.vornVersion", constants.vornVersion, ""},
      {"BuildInfo.defaultJvmVersion", constants.defaultJvmVersion, std::nullopt},
      {"BuildInfo.vornBinPlatform", constants.vornBinPlatform, std::nullopt},
      {"BuildInfo.coursierJvmIndexVersion", constants.coursierJvmIndexVersion, std::nullopt},
      {"BuildInfo.vornDocUrl", constants.vornDocUrl, std::nullopt},
      {"util.BuildInfo.vornVersion", util.vornVersion, ""},
      {"util.BuildInfo.coursierVersion", util.coursierVersion, std::nullopt},
      {"util.BuildInfo.workerBridgeVersion", util.workerBridgeVersion, std::nullopt},
      {"Versions.coursierJvmIndexVersion", versions.coursierJvmIndexVersion, std::nullopt},
      {"Versions.jlineNativeVersion", versions.jlineNativeVersion, "9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value, c.expected);
  }
  EXPECT_EQ(constants.buildInfoProperties.size(), 2u);
}

TEST(BuildInfoTest, TextOfAnAbsentValueNamesKeyAndResource) {
  EXPECT_EQ(requireValue(std::string("1"), "vornVersion", "BuildInfo.buildinfo.properties"), "1");
  try {
    requireValue(std::nullopt, "jlineNativeVersion", "Versions.buildinfo.properties");
    ADD_FAILURE() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.typeName(), "vorn::RuntimeError");
    EXPECT_EQ(e.message(),
              "Missing key jlineNativeVersion in resource Versions.buildinfo.properties");
  }
}

}  // namespace
}  // namespace vorn
