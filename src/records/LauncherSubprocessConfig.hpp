// The description of one process that the daemon asks the launcher to run in the user's
// terminal, and its JSON form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/EnvMap.hpp"
#include "shared/json/Codecs.hpp"

namespace vorn::LauncherSubprocess {

struct Config {
  std::vector<std::string> cmd;  // program and arguments, one word each, no shell
  EnvMap env;                    // set on top of (or, without propagateEnv, instead of) ours
  std::string cwd;               // absolute path text
  int64_t timeoutMillis = -1;    // -1: no limit
  bool mergeErrIntoOut = false;
  bool propagateEnv = true;

  bool operator==(const Config&) const = default;
  // "Config(List(..),Map(..),cwd,timeoutMillis,mergeErrIntoOut,propagateEnv)".
  std::string toString() const;
};

}  // namespace vorn::LauncherSubprocess

namespace vorn::DaemonRpc {

// {"cmd":[..],"env":{..},"cwd":".."} plus "timeoutMillis", "mergeErrIntoOut", "propagateEnv"
// when they differ from -1, false, true; "env" also reads from [[name, value], ..].
const json::Codec<LauncherSubprocess::Config>& configCodec();

}  // namespace vorn::DaemonRpc
