#include "exchange/DaemonRpc.hpp"

#include <type_traits>
#include <utility>
#include <variant>

#include "provision/VornProcessLauncherTerminalSize.hpp"
#include "rpc/Logger.hpp"
#include "rpc/VornRpcWireTransport.hpp"

namespace vorn::DaemonRpc {

RequestHandler::RequestHandler(RunSubprocessFn runSubprocess)
    : runSubprocess_(std::move(runSubprocess)) {}

Replies<ServerToClient> RequestHandler::apply(const ServerToClient& request) {
  return std::visit(
      [this](const auto& member) -> Replies<ServerToClient> {
        using M = std::decay_t<decltype(member)>;
        if constexpr (std::is_same_v<M, RunSubprocess>) {
          return runSubprocess_(member);
        } else if constexpr (std::is_same_v<M, PollStdin>) {
          return defaultPollStdin();
        } else {
          // A request type added to the variant without a branch of its own stops the build here,
          // instead of being answered with terminal dimensions.
          static_assert(std::is_same_v<M, GetTerminalDims>);
          return VornProcessLauncher::getTerminalDims();
        }
      },
      request);
}

std::unique_ptr<Client> createClient(const Initialize& initialize,
                                     platform::UniqueFd serverToClient,
                                     platform::UniqueFd clientToServer,
                                     Client::Console stdoutHandler, Client::Console stderrHandler,
                                     RunSubprocessFn runSubprocess) {
  auto transport = std::make_unique<VornRpcWireTransport>(
      "DaemonRpcClient", std::move(serverToClient), std::move(clientToServer));
  auto handler = std::make_shared<RequestHandler>(std::move(runSubprocess));
  return Client::create(initialize.jsonLine(), std::move(transport), Logger::discard(),
                        std::move(stdoutHandler), std::move(stderrHandler), std::move(handler),
                        clientToServerCodec(), serverToClientCodec());
}

}  // namespace vorn::DaemonRpc
