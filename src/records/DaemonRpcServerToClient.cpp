#include "records/DaemonRpcServerToClient.hpp"

#include "shared/RecordText.hpp"

namespace vorn::DaemonRpc {

std::string RunSubprocess::toString() const {
  // The configuration itself, or null when the daemon sent none.
  return "RunSubprocess(" + (config ? config->toString() : std::string("null")) + ")";
}

namespace {
std::vector<std::string> longName(const char* member) {
  return {std::string("vorn.launcher.DaemonRpc.ServerToClient.") + member};
}
}  // namespace

const json::Codec<ServerToClient>& serverToClientCodec() {
  static const auto c = json::tagged<ServerToClient>(
      json::alt<RunSubprocess>(
          "RunSubprocess",
          json::record<RunSubprocess>(
              json::field("config", &RunSubprocess::config, json::optional(configCodec()))),
          longName("RunSubprocess")),
      json::alt<PollStdin>("PollStdin", json::record<PollStdin>(), longName("PollStdin")),
      json::alt<GetTerminalDims>("GetTerminalDims", json::record<GetTerminalDims>(),
                                 longName("GetTerminalDims")));
  return c;
}

std::string toString(const ServerToClient& request) {
  return std::visit([](const auto& r) { return r.toString(); }, request);
}

}  // namespace vorn::DaemonRpc
