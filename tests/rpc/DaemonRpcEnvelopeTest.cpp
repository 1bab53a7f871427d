// The daemon exchange's records inside the channel's envelopes, byte for byte.
#include <gtest/gtest.h>

#include <utility>

#include "records/DaemonRpcClientToServer.hpp"
#include "records/DaemonRpcResults.hpp"
#include "rpc/VornRpcClientToServer.hpp"

namespace vorn {
namespace {

using namespace DaemonRpc;

// The envelope's writer is given the codec of its payload, so the inner record keeps its own $type
// tag under "data", next to the tag of the envelope.
TEST(DaemonRpcEnvelopeTest, RunCommandInsideAsk) {
  auto ask = VornRpcClientToServer::writer(clientToServerCodec());
  EXPECT_EQ(ask.encode(VornRpcClientToServer::Ask<ClientToServer>{RunCommand{}}),
            R"({"$type":"Ask","data":{"$type":"RunCommand"}})");
}

TEST(DaemonRpcEnvelopeTest, StdinResultInsideResponse) {
  auto response = VornRpcClientToServer::writer(StdinResult::codec());
  // Index 1 picks the success side, and that index leads the array on the wire: bytes 104 and 105
  // give [1,{"bytes":[104,105]}].
  EXPECT_EQ(response.encode(VornRpcClientToServer::Response<StdinResult>{
                json::FailureOrValue<RpcThrowable, StdinResult>(std::in_place_index<1>,
                                                                StdinResult{{104, 105}})}),
            R"({"$type":"Response","data":[1,{"bytes":[104,105]}]})");
}

}  // namespace
}  // namespace vorn
