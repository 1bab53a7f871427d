#include "records/DaemonRpcClientToServer.hpp"

#include "shared/RecordText.hpp"

namespace vorn {

std::string RunCommandResult::toString() const {
  return RecordText::fields("RunCommandResult", exitCode, metadata);
}

const json::Codec<RunCommandResult>& RunCommandResult::codec() {
  static const auto c = json::record<RunCommandResult>(
      json::field("exitCode", &RunCommandResult::exitCode),
      json::field("metadata", &RunCommandResult::metadata).withDefault(""));
  return c;
}

namespace DaemonRpc {

const json::Codec<ClientToServer>& clientToServerCodec() {
  static const auto c = json::tagged<ClientToServer>(
      json::alt<RunCommand>("RunCommand", json::record<RunCommand>(),
                            {"vorn.launcher.DaemonRpc.ClientToServer.RunCommand"}));
  return c;
}

}  // namespace DaemonRpc
}  // namespace vorn
