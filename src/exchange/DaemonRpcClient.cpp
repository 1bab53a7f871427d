// The one instantiation of the daemon client, declared extern in DaemonRpc.hpp.
#include "exchange/DaemonRpc.hpp"

namespace vorn {
template class VornRpcClient<DaemonRpc::ClientToServer, DaemonRpc::ServerToClient>;
template DaemonRpc::RunCommand::Response DaemonRpc::Client::apply<DaemonRpc::RunCommand>(
    const DaemonRpc::RunCommand&);
}  // namespace vorn
