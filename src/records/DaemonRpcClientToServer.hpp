// The launcher's requests to the daemon (one: RunCommand) and the daemon's reply to it.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "shared/json/Codecs.hpp"

namespace vorn {

// {"exitCode":n} plus "metadata" when it is not empty. The launcher reads only exitCode.
struct RunCommandResult {
  int32_t exitCode = 0;
  std::string metadata;
  bool operator==(const RunCommandResult&) const = default;
  // "RunCommandResult(3,)".
  std::string toString() const;
  static const json::Codec<RunCommandResult>& codec();
};

namespace DaemonRpc {

// Run the command that the connection's Initialize describes.
struct RunCommand {
  using Response = RunCommandResult;
  bool operator==(const RunCommand&) const = default;
  std::string toString() const { return "RunCommand()"; }
  const json::Codec<RunCommandResult>& responseRw() const { return RunCommandResult::codec(); }
};

using ClientToServer = std::variant<RunCommand>;

// {"$type":"RunCommand"} (an object, never the bare string); also read under
// "vorn.launcher.DaemonRpc.ClientToServer.RunCommand".
const json::Codec<ClientToServer>& clientToServerCodec();

}  // namespace DaemonRpc
}  // namespace vorn
