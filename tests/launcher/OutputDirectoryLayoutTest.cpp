#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "launcher/OutputDirectoryLayout.hpp"
#include "shared/Error.hpp"
#include "support/TempDir.hpp"

namespace vorn {
namespace {

using OutputDirectoryLayout::resolve;

// The line end is part of the text, so putting `//| ` in front makes a complete header line for
// build.vorn.
const std::string kFlag = "vorn-separate-bsp-output-dir: true\n";
// Also serves as a tripwire: a case that has this file and still succeeds proves that the header
// was not read.
const std::string kBrokenBuildVorn = "//| a: 1\n\n//| b: 2\n";  // E1 when read

// `outDir` is the directory for the given mode, while `regularOutDir` is the one regular mode
// would use, so the two differ only when BSP has its own.
struct LayoutCase {
  const char* name;
  OutFolderMode mode;
  std::vector<std::pair<std::string, std::string>> files;
  EnvMap env;
  std::string outDir;
  std::string regularOutDir;
  EnvMap effectiveEnv;
};

TEST(OutputDirectoryLayoutTest, ResolvesDirectoriesAndEffectiveEnvironment) {
  // In BSP mode VORN_BSP_OUTPUT_DIR comes first, even when empty. Next comes the opt-out variable,
  // which works only with the exact value `1`, so `true` still lets the header decide. Last comes
  // the header flag, which selects `.bsp/out`. Only that last choice adds VORN_BSP_OUTPUT_DIR to
  // the effective environment; otherwise the environment comes back as it was given.
  const LayoutCase cases[] = {
      {"regular mode ignores BSP settings",
       OutFolderMode::REGULAR,
       {{"build.vorn", kBrokenBuildVorn}},
       {{"VORN_BSP_OUTPUT_DIR", "/bsp"}},
       "out",
       "out",
       {{"VORN_BSP_OUTPUT_DIR", "/bsp"}}},
      {"regular mode with VORN_OUTPUT_DIR",
       OutFolderMode::REGULAR,
       {},
       {{"VORN_OUTPUT_DIR", "build"}},
       "build",
       "build",
       {{"VORN_OUTPUT_DIR", "build"}}},
      {"empty VORN_OUTPUT_DIR is kept apart from absent",
       OutFolderMode::REGULAR,
       {},
       {{"VORN_OUTPUT_DIR", ""}},
       "",
       "",
       {{"VORN_OUTPUT_DIR", ""}}},
      {"bsp mode with nothing set", OutFolderMode::BSP, {}, {}, "out", "out", {}},
      {"bsp mode, header flag in build.vorn.yaml",
       OutFolderMode::BSP,
       {{"build.vorn.yaml", kFlag}},
       {{"HOME", "/h"}},
       ".bsp/out",
       "out",
       {{"HOME", "/h"}, {"VORN_BSP_OUTPUT_DIR", ".bsp/out"}}},
      {"bsp mode, header flag in build.vorn",
       OutFolderMode::BSP,
       {{"build.vorn", "//| " + kFlag + "object x\n"}},
       {},
       ".bsp/out",
       "out",
       {{"VORN_BSP_OUTPUT_DIR", ".bsp/out"}}},
      {"only build.vorn.yaml is consulted",
       OutFolderMode::BSP,
       {{"build.vorn.yaml", "other: 1\n"}, {"build.vorn", "//| " + kFlag}},
       {},
       "out",
       "out",
       {}},
      {"header flag false",
       OutFolderMode::BSP,
       {{"build.vorn.yaml", "vorn-separate-bsp-output-dir: false\n"}},
       {},
       "out",
       "out",
       {}},
      {"opt-out variable skips the header",
       OutFolderMode::BSP,
       {{"build.vorn", kBrokenBuildVorn}},
       {{"VORN_NO_SEPARATE_BSP_OUTPUT_DIR", "1"}},
       "out",
       "out",
       {{"VORN_NO_SEPARATE_BSP_OUTPUT_DIR", "1"}}},
      {"opt-out needs exactly 1",
       OutFolderMode::BSP,
       {{"build.vorn.yaml", kFlag}},
       {{"VORN_NO_SEPARATE_BSP_OUTPUT_DIR", "true"}},
       ".bsp/out",
       "out",
       {{"VORN_NO_SEPARATE_BSP_OUTPUT_DIR", "true"}, {"VORN_BSP_OUTPUT_DIR", ".bsp/out"}}},
      {"BSP variable wins over the opt-out",
       OutFolderMode::BSP,
       {{"build.vorn", kBrokenBuildVorn}},
       {{"VORN_BSP_OUTPUT_DIR", "/abs/bsp"}, {"VORN_NO_SEPARATE_BSP_OUTPUT_DIR", "1"}},
       "/abs/bsp",
       "out",
       {{"VORN_BSP_OUTPUT_DIR", "/abs/bsp"}, {"VORN_NO_SEPARATE_BSP_OUTPUT_DIR", "1"}}},
      {"empty BSP variable is a directory too",
       OutFolderMode::BSP,
       {},
       {{"VORN_BSP_OUTPUT_DIR", ""}},
       "",
       "out",
       {{"VORN_BSP_OUTPUT_DIR", ""}}},
      {"regular directory beside the header's BSP one",
       OutFolderMode::BSP,
       {{"build.vorn.yaml", kFlag}},
       {{"VORN_OUTPUT_DIR", "build"}},
       ".bsp/out",
       "build",
       {{"VORN_OUTPUT_DIR", "build"}, {"VORN_BSP_OUTPUT_DIR", ".bsp/out"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    for (const auto& [name, content] : c.files) dir.write(name, content);
    const auto r = resolve(c.mode, AbsolutePath(dir.path()), c.env);
    EXPECT_EQ(r.outDir, c.outDir);
    EXPECT_EQ(r.regularOutDir, c.regularOutDir);
    // Compares whole environments, so a variable that was added or lost by mistake fails the case.
    EXPECT_EQ(r.effectiveEnv.entries(), c.effectiveEnv.entries());
  }
}

TEST(OutputDirectoryLayoutTest, BspOverrideAndMalformedHeader) {
  testing::TempDir dir;
  const AbsolutePath ws(dir.path());
  // No variable and no header file means no override, which is distinct from an override with an
  // empty path.
  EXPECT_EQ(OutputDirectoryLayout::bspOutOverride(ws, {}), std::nullopt);
  dir.write("build.vorn", kBrokenBuildVorn);
  const std::string e1 =
      "[error] build.vorn:3:1\n//| b: 2\n^\n"
      "YAML header comments can only occur at the start of the file\n";
  // Both entry points must let the header error through unchanged, so they share one check;
  // std::function gives the two lambdas a common type.
  for (const auto& run :
       std::vector<std::function<void()>>{[&] { OutputDirectoryLayout::bspOutOverride(ws, {}); },
                                          [&] { resolve(OutFolderMode::BSP, ws, {}); }}) {
    try {
      run();
      ADD_FAILURE() << "no error";
    } catch (const VornException& e) {
      EXPECT_EQ(std::string(e.what()), e1);
    }
  }
  // The malformed file is still in place, so this succeeds only because regular mode does not read
  // the header.
  EXPECT_EQ(resolve(OutFolderMode::REGULAR, ws, {}).outDir, "out");
}

TEST(OutputDirectoryLayoutTest, ModeTexts) {
  EXPECT_EQ(asString(OutFolderMode::REGULAR), "regular");
  EXPECT_EQ(asString(OutFolderMode::BSP), "bsp");
  // Pins the numeric value, so reordering the enumerators fails here.
  EXPECT_EQ(static_cast<int>(OutFolderMode::BSP), 1);
}

}  // namespace
}  // namespace vorn
