#include "rpc/VornRpcClient.hpp"

namespace vorn::rpc {

std::string terminatedUnexpectedlyText(const VornRpcWireTransport& transport) {
  // A transport with a log directory would point there; the launcher never sets one.
  std::string text = "Vorn daemon terminated unexpectedly.";
  if (transport.logDir()) {
    return text + " See " + transport.logDir()->string() + " for details.";
  }
  return text + " Connection " + transport.name();
}

IllegalState nullMessageError(const VornRpcWireTransport& transport, const char* what) {
  return IllegalState("Expected " + std::string(what) + " on connection " + transport.name() +
                      ", got null");
}

}  // namespace vorn::rpc
