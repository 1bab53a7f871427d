// The first line of every daemon connection, written bare and never answered: who the
// launcher is and what it asks the daemon to run.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "shared/EnvMap.hpp"
#include "shared/json/Codecs.hpp"

namespace vorn {

struct Initialize {
  bool interactive = false;  // the console flag
  int64_t clientPid = 0;
  std::string clientVornVersion;
  std::string clientJavaVersion;  // the Java home path, "" without one
  std::vector<std::string> clientJvmOpts;
  std::vector<std::string> args;
  EnvMap env;  // the effective environment
  std::vector<std::pair<std::string, std::string>> userSpecifiedProperties;
  std::vector<std::string> vornRepositories;

  bool operator==(const Initialize&) const = default;
  // "Initialize(<nine fields>)".
  std::string toString() const;
  // The compact JSON text codec() writes, rendered straight from the members: the first line
  // of every connection, so no value tree is built for it.
  std::string jsonLine() const;
  // Untagged object with all nine members always written; maps also read from pair arrays.
  static const json::Codec<Initialize>& codec();
  static json::Codec<Initialize> jsonCodec() { return codec(); }
};

}  // namespace vorn
