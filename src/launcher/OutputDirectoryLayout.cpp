/*
 * Works out a run's output directory from environment variables and, for BSP runs, the root build
 * header. resolve() ties the steps together: it first builds the effective environment, then
 * derives both directories from that map instead of the original. A separate BSP directory found
 * in the header is by then stored in the map as a variable, so the later lookup stops there and
 * does not read the header again.
 */
#include "launcher/OutputDirectoryLayout.hpp"

#include "launcher/BuildHeader.hpp"
#include "launcher/HeaderValues.hpp"

namespace vorn {

namespace {
const char* const kOutputDirVar = "VORN_OUTPUT_DIR";
const char* const kBspOutputDirVar = "VORN_BSP_OUTPUT_DIR";
const char* const kNoSeparateBspVar = "VORN_NO_SEPARATE_BSP_OUTPUT_DIR";
const char* const kDefaultOutDir = "out";
const char* const kHeaderBspOutDir = ".bsp/out";
}  // namespace

std::string asString(OutFolderMode mode) { return mode == OutFolderMode::BSP ? "bsp" : "regular"; }

namespace OutputDirectoryLayout {

std::string regularOutDir(const EnvMap& env) {
  const std::string* v = env.find(kOutputDirVar);
  return v ? *v : kDefaultOutDir;
}

bool separateBspOutputDirFromHeader(const AbsolutePath& workspace) {
  return internal::Util::readBooleanFromBuildHeader(workspace, "vorn-separate-bsp-output-dir",
                                                    constants::Util::kRootBuildFileNames);
}

std::optional<std::string> bspOutOverride(const AbsolutePath& workspace, const EnvMap& env) {
  // The explicit variable wins over everything below, the opt-out included: with "x" here and "1"
  // in the opt-out, the result is "x".
  if (const std::string* v = env.find(kBspOutputDirVar)) return *v;
  if (const std::string* v = env.find(kNoSeparateBspVar); v && *v == "1") return std::nullopt;
  if (separateBspOutputDirFromHeader(workspace)) return kHeaderBspOutDir;
  return std::nullopt;
}

EnvMap effectiveEnvForOutMode(OutFolderMode mode, const AbsolutePath& workspace,
                              const EnvMap& env) {
  if (mode == OutFolderMode::REGULAR) return env;
  std::optional<std::string> bsp = bspOutOverride(workspace, env);
  // When the variable is already set, bspOutOverride has just returned that same value, so there
  // is nothing to add.
  if (!bsp || env.contains(kBspOutputDirVar)) return env;
  EnvMap out = env;
  out.set(kBspOutputDirVar, *bsp);
  return out;
}

std::string outDir(OutFolderMode mode, const AbsolutePath& workspace, const EnvMap& env) {
  if (mode == OutFolderMode::REGULAR) return regularOutDir(env);
  return bspOutOverride(workspace, env).value_or(regularOutDir(env));
}

Resolved resolve(OutFolderMode mode, const AbsolutePath& workspace, const EnvMap& env) {
  EnvMap effective = effectiveEnvForOutMode(mode, workspace, env);
  std::string out = outDir(mode, workspace, effective);
  std::string regular = regularOutDir(effective);
  // Both strings have to be derived before this point, because the map is moved from here.
  return Resolved{std::move(effective), std::move(out), std::move(regular)};
}

}  // namespace OutputDirectoryLayout
}  // namespace vorn
