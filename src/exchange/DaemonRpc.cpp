#include "exchange/DaemonRpc.hpp"

#include "shared/Error.hpp"

// Placeholder until the request-handler work lands.
namespace vorn::DaemonRpc {

RequestHandler::RequestHandler(RunSubprocessFn runSubprocess)
    : runSubprocess_(std::move(runSubprocess)) {}

Replies<ServerToClient> RequestHandler::apply(const ServerToClient&) {
  throw IllegalState("not built yet");
}

std::unique_ptr<Client> createClient(const Initialize&, platform::UniqueFd, platform::UniqueFd,
                                     Client::Console, Client::Console, RunSubprocessFn) {
  throw IllegalState("not built yet");
}

StdinResult defaultPollStdin() { return {}; }

RunSubprocessFn defaultRunSubprocessWithStreams() {
  return [](const RunSubprocess&) { return SubprocessResult{1}; };
}

}  // namespace vorn::DaemonRpc
