// Small helpers of the runtime-provisioning tests: a unique temporary folder per test, a cache
// environment that points every resolver location into it, and the message of a failure.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/Subprocess.hpp"
#include "shared/EnvMap.hpp"
#include "shared/Error.hpp"
#include "support/FileText.hpp"
#include "support/TempDir.hpp"
#include "support/WaitUntil.hpp"

namespace vorn::testing {

// An environment whose resolver caches, home and configuration all live under root.
inline EnvMap cacheEnv(const std::filesystem::path& root) {
  return EnvMap{
      {"COURSIER_CACHE", (root / "cache" / "v1").string()},
      {"COURSIER_ARCHIVE_CACHE", (root / "cache" / "arc").string()},
      {"HOME", (root / "home").string()},
      {"COURSIER_CONFIG_DIR", (root / "config").string()},
      {"COURSIER_PROGRESS", "false"},
      {"PATH", "/usr/bin:/bin"},
  };
}

// The message of the Error that `f` throws, or "(no error)".
template <class F>
std::string errorOf(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.message().value_or("");
  }
  return "(no error)";
}

}  // namespace vorn::testing
