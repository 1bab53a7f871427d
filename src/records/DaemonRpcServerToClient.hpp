// The daemon's requests to the launcher: run a process in the user's terminal, hand over
// available standard input, report the terminal size. Each names the codec of its reply.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "records/DaemonRpcResults.hpp"
#include "records/LauncherSubprocessConfig.hpp"
#include "shared/json/Codecs.hpp"

namespace vorn::DaemonRpc {

// A null "config" reads as a request without a configuration.
struct RunSubprocess {
  using Response = SubprocessResult;
  std::optional<LauncherSubprocess::Config> config;
  bool operator==(const RunSubprocess&) const = default;
  std::string toString() const;
  const json::Codec<SubprocessResult>& responseRw() const { return SubprocessResult::codec(); }
};

struct PollStdin {
  using Response = StdinResult;
  bool operator==(const PollStdin&) const = default;
  std::string toString() const { return "PollStdin()"; }
  const json::Codec<StdinResult>& responseRw() const { return StdinResult::codec(); }
};

struct GetTerminalDims {
  using Response = TerminalDimsResult;
  bool operator==(const GetTerminalDims&) const = default;
  std::string toString() const { return "GetTerminalDims()"; }
  const json::Codec<TerminalDimsResult>& responseRw() const { return TerminalDimsResult::codec(); }
};

using ServerToClient = std::variant<RunSubprocess, PollStdin, GetTerminalDims>;

// {"$type":"RunSubprocess","config":{..}}, {"$type":"PollStdin"}, {"$type":"GetTerminalDims"};
// also read under "vorn.launcher.DaemonRpc.ServerToClient.<Name>". Never a bare string.
const json::Codec<ServerToClient>& serverToClientCodec();

// The request's text form.
std::string toString(const ServerToClient& request);

}  // namespace vorn::DaemonRpc
