// What the terminal tests share: running the helper program as a real child with a deadline,
// a folder of scripted `tput` stand-ins, and reading the helper's report.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/ProcessEnvironment.hpp"
#include "platform/Subprocess.hpp"
#include "shared/EnvMap.hpp"
#include "support/FileText.hpp"
#include "support/TempDir.hpp"

namespace vorn::testing {

inline constexpr auto kHelperDeadline = std::chrono::seconds(30);

// The process environment with `overrides` set on top.
inline EnvMap environmentWith(const std::vector<std::pair<std::string, std::string>>& overrides) {
  EnvMap env = platform::readProcessEnvironment();
  for (const auto& [name, value] : overrides) env.set(name, value);
  return env;
}

// Starts the helper; the caller waits for it with waitForHelper.
inline platform::Subprocess startHelper(const std::string& helper,
                                        const std::vector<std::string>& args, EnvMap env,
                                        const std::filesystem::path& workingDir,
                                        platform::Redirect stdio = platform::Redirect::null()) {
  platform::SpawnRequest job;
  job.argv = {helper};
  job.argv.insert(job.argv.end(), args.begin(), args.end());
  job.env = std::move(env);
  job.workingDir = workingDir;
  job.in = stdio;
  job.out = stdio;
  job.err = stdio;
  return platform::Subprocess::spawn(job);
}

// Waits for the helper's end within the deadline (killing it past that) and returns its report.
inline std::string waitForHelper(platform::Subprocess& child, const std::filesystem::path& out) {
  auto code = child.waitFor(kHelperDeadline);
  if (!code) {
    child.terminate(true);
    child.wait();
    ADD_FAILURE() << "the helper did not end within the deadline";
    return {};
  }
  EXPECT_EQ(*code, 0);
  return readText(out);
}

// Writes an executable `tput` stand-in script into `dir`.
inline void writeTput(const std::filesystem::path& dir, const std::string& body) {
  const auto file = dir / "tput";
  writeText(file, "#!/bin/sh\n" + body);
  std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

}  // namespace vorn::testing
