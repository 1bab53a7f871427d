// Which output directory a run uses (regular, or a separate one for the BSP server), which one
// is the regular directory, and the effective environment handed to child processes and the
// daemon. Pure functions of their arguments and of the root build header.
#pragma once

#include <optional>
#include <string>

#include "shared/AbsolutePath.hpp"
#include "shared/EnvMap.hpp"

namespace vorn {

enum class OutFolderMode { REGULAR = 0, BSP = 1 };

// The mode's name in lower case, "regular" or "bsp": what child and daemon command lines carry.
std::string asString(OutFolderMode mode);

namespace OutputDirectoryLayout {

struct Resolved {
  EnvMap effectiveEnv;
  std::string outDir;         // unresolved: relative texts are relative to the workspace
  std::string regularOutDir;  // unresolved

  bool operator==(const Resolved&) const = default;
};

// VORN_OUTPUT_DIR when the map holds it (an empty value included), else "out".
std::string regularOutDir(const EnvMap& env);

// Whether the root build header sets `vorn-separate-bsp-output-dir` (reads the header).
bool separateBspOutputDirFromHeader(const AbsolutePath& workspace);

// The separate BSP output directory: VORN_BSP_OUTPUT_DIR when set; none when
// VORN_NO_SEPARATE_BSP_OUTPUT_DIR is "1"; ".bsp/out" when the header asks for it; else none.
// A malformed header throws what the header reader throws.
std::optional<std::string> bspOutOverride(const AbsolutePath& workspace, const EnvMap& env);

// env, plus VORN_BSP_OUTPUT_DIR in BSP mode when a separate directory comes from the header.
EnvMap effectiveEnvForOutMode(OutFolderMode mode, const AbsolutePath& workspace, const EnvMap& env);

// The output directory of a run in `mode`.
std::string outDir(OutFolderMode mode, const AbsolutePath& workspace, const EnvMap& env);

// The effective environment, the run's output directory and the regular one.
Resolved resolve(OutFolderMode mode, const AbsolutePath& workspace, const EnvMap& env);

}  // namespace OutputDirectoryLayout
}  // namespace vorn
