// The launcher's answers to the daemon's requests: standard input, a subprocess's exit code
// and the terminal size. Plain records, never tagged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/json/Codecs.hpp"

namespace vorn::DaemonRpc {

// {"bytes":[signed bytes]} plus "eof":true at end of input.
struct StdinResult {
  std::vector<uint8_t> bytes;
  bool eof = false;
  bool operator==(const StdinResult&) const = default;
  std::string toString() const;
  static const json::Codec<StdinResult>& codec();
};

// {"exitCode":n}, always written.
struct SubprocessResult {
  int32_t exitCode = 0;
  bool operator==(const SubprocessResult&) const = default;
  std::string toString() const;
  static const json::Codec<SubprocessResult>& codec();
};

// {"width":n|null,"height":n|null}: both keys always written, null when not measured.
struct TerminalDimsResult {
  std::optional<int32_t> width;
  std::optional<int32_t> height;
  bool operator==(const TerminalDimsResult&) const = default;
  std::string toString() const;
  static const json::Codec<TerminalDimsResult>& codec();
};

}  // namespace vorn::DaemonRpc
