// Runs build/vorn as a user would: a real child with its own environment map, working folder
// and standard streams (pipes, or an inherited descriptor), every wait under a deadline.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shared/EnvMap.hpp"

namespace vorn::testing {

inline std::filesystem::path vornExecutable() { return VORN_BINARY_DIR "/vorn"; }

struct VornRunRequest {
  std::vector<std::string> args;
  EnvMap env;
  std::filesystem::path cwd;
  std::optional<std::string> stdinText;  // written to a pipe, then closed; none: /dev/null
  std::chrono::milliseconds deadline{60000};
  // When set, `sh -c <shellScript> <build/vorn> <args...>` runs instead (the script names the
  // launcher "$0"), leading a process group of its own that is killed whole at the deadline,
  // so that a pipeline left hanging ends with the test.
  std::optional<std::string> shellScript;
  // A command (absolute path first) that runs build/vorn with its arguments, e.g. one that
  // drops privileges; none: build/vorn is started directly.
  std::vector<std::string> through;
};

struct VornRunResult {
  int exitCode = -1;  // 128 + signal for a child killed by one
  std::string out;
  std::string err;
  bool timedOut = false;  // the deadline passed: the child was killed
  // "exit <code>\n--- stdout\n...\n--- stderr\n..." for failure messages.
  std::string describe() const;
};

// Runs the launcher to its end; kills it (and reports timedOut) when the deadline passes.
VornRunResult runVorn(const VornRunRequest& request);

}  // namespace vorn::testing
