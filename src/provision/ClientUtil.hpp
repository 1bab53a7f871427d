// Small services of the process-starting side: the user-set system properties passed on to
// the build tool, option files, and the exit code that asks for a rerun.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "shared/AbsolutePath.hpp"
#include "shared/EnvMap.hpp"

namespace vorn::ClientUtil {

// The launcher's system properties whose name's first dot-separated segment is none of user,
// jdk, file, java, os, sun, native, line, path (compared exactly).
std::map<std::string, std::string> getUserSetProperties();

// The values of an option file: its lines (LF, CR LF or CR) that are neither blank nor "#"
// comments once trimmed, kept untrimmed and interpolated with `env`. A missing file gives none;
// an unreadable one throws RuntimeError; a missing variable throws InvalidArgument.
std::vector<std::string> readOptsFileLines(const AbsolutePath& path, const EnvMap& env);

// 101: the daemon's request to run the command again.
constexpr int32_t ServerExitPleaseRetry() { return 101; }

}  // namespace vorn::ClientUtil
