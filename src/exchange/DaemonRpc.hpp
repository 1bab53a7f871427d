// The launcher's side of the daemon exchange: the RPC client over the daemon socket, and the
// handler that serves the daemon's requests for standard input, subprocesses and terminal size.
#pragma once

#include <functional>
#include <memory>

#include "platform/UniqueFd.hpp"
#include "records/DaemonRpcClientToServer.hpp"
#include "records/DaemonRpcResults.hpp"
#include "records/DaemonRpcServerToClient.hpp"
#include "records/Initialize.hpp"
#include "rpc/VornRpcClient.hpp"

namespace vorn::DaemonRpc {

using Client = VornRpcClient<ClientToServer, ServerToClient>;
using RunSubprocessFn = std::function<SubprocessResult(const RunSubprocess&)>;

// Serves the daemon's requests: RunSubprocess through the runner it was built with, PollStdin
// with defaultPollStdin, GetTerminalDims with VornProcessLauncher::getTerminalDims.
class RequestHandler : public VornRpcChannel<ServerToClient> {
 public:
  explicit RequestHandler(RunSubprocessFn runSubprocess);
  Replies<ServerToClient> apply(const ServerToClient& request) override;

 private:
  RunSubprocessFn runSubprocess_;
};

// Builds the transport "DaemonRpcClient" over the two descriptors (owned from here on), writes
// `initialize` as the first line and returns the client with a discarding log sink.
std::unique_ptr<Client> createClient(const Initialize& initialize,
                                     platform::UniqueFd serverToClient,
                                     platform::UniqueFd clientToServer,
                                     Client::Console stdoutHandler, Client::Console stderrHandler,
                                     RunSubprocessFn runSubprocess);

// The most bytes one poll hands over.
inline constexpr int kMaxPollBytes = 4096;

// What standard input can give without blocking, at most 4096 bytes; eof at end of input or
// when standard input fails. Never throws for ordinary failures.
StdinResult defaultPollStdin();
// The same over any input descriptor (defaultPollStdin polls 0). Never blocks: with nothing
// pending it reads only when a read would return at once, which means the input has ended.
StdinResult pollInput(int fd);

// The runner of RunSubprocess requests: the child runs in the user's terminal (inherited
// streams, standard error on standard output with mergeErrIntoOut), with the launcher's
// environment unless propagateEnv is false, and is stopped if the launcher dies meanwhile.
// With a time limit it is terminated, then after 100 ms killed. Answers the child's exit code
// (128 + signal for a child ended by one); every ordinary failure (no configuration, a relative
// or missing cwd, a program that cannot start) is answered with exit code 1, silently.
RunSubprocessFn defaultRunSubprocessWithStreams();

}  // namespace vorn::DaemonRpc

// The client over these records is compiled once, in DaemonRpcClient.cpp.
namespace vorn {
extern template class VornRpcClient<DaemonRpc::ClientToServer, DaemonRpc::ServerToClient>;
extern template DaemonRpc::RunCommand::Response DaemonRpc::Client::apply<DaemonRpc::RunCommand>(
    const DaemonRpc::RunCommand&);
}  // namespace vorn
