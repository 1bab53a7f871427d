/*
 * Builds the envelope codec once for undecoded payloads, independent of a client's request types.
 */
#include "rpc/VornRpcServerToClient.hpp"

namespace vorn::VornRpcServerToClient {

const json::Codec<Message<json::Json>>& jsonReader() {
  static const auto c = reader<json::Json>(json::jsonValue());
  return c;
}

}  // namespace vorn::VornRpcServerToClient
