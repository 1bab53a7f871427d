#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "provision/VornProcessLauncherProjectSettings.hpp"
#include "shared/Error.hpp"
#include "support/TempDir.hpp"

namespace vorn {
namespace {

using Lines = std::vector<std::string>;

const EnvMap kProcessEnv = {{"MYVAR", "v"}};

// One run reads its sources once: a file changed after the first lookups is not read again,
// whether the key came from the header or from an option file.
TEST(ProjectSettingsTest, EachSourceIsReadOncePerRun) {
  testing::TempDir dir;
  dir.write("build.vorn.yaml", "vorn-opts: [--a]\nvorn-jvm-opts: [-Xmx1m]\n");
  dir.write(".vorn-jvm-version", "17\n");
  VornProcessLauncher::ProjectSettings settings(AbsolutePath(dir.path()), kProcessEnv);
  EXPECT_EQ(settings.values("vorn-opts"), Lines{"--a"});
  EXPECT_EQ(settings.values("vorn-jvm-version"), Lines{"17"});

  dir.write("build.vorn.yaml", "vorn-opts: [--b]\nvorn-jvm-opts: [-Xmx2m]\n");
  dir.write(".vorn-jvm-version", "21\n");
  EXPECT_EQ(settings.values("vorn-opts"), Lines{"--a"});
  EXPECT_EQ(settings.values("vorn-jvm-version"), Lines{"17"});
  EXPECT_EQ(settings.values("vorn-jvm-opts"), Lines{"-Xmx1m"}) << "the header read first";
}

// A lookup that fails is not remembered: the next one reads again and reports again, or
// succeeds once the file is mended.
TEST(ProjectSettingsTest, AFailedLookupIsTriedAgain) {
  testing::TempDir dir;
  dir.write("build.vorn.yaml", "vorn-opts: [$NOPE]\n");
  VornProcessLauncher::ProjectSettings settings(AbsolutePath(dir.path()), kProcessEnv);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    try {
      settings.values("vorn-opts");
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.message().value_or(""), "Cannot interpolate missing env var 'NOPE'");
    }
  }
  dir.write(".vorn-opts", "$MYVAR\n");
  EXPECT_EQ(settings.values("vorn-opts"), Lines{"v"});
}

}  // namespace
}  // namespace vorn
