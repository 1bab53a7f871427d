/*
 * Moves text lines over two descriptors, with a lock and a lasting failure flag on the writing
 * side only.
 */
#include "rpc/VornRpcWireTransport.hpp"

#include "shared/Error.hpp"

namespace vorn {

VornRpcWireTransport::VornRpcWireTransport(std::string name, platform::UniqueFd serverToClient,
                                           platform::UniqueFd clientToServer,
                                           std::optional<std::filesystem::path> logDir)
    : name_(std::move(name)),
      serverToClient_(std::move(serverToClient)),
      clientToServer_(std::move(clientToServer)),
      logDir_(std::move(logDir)) {}

std::optional<std::string> VornRpcWireTransport::read() { return serverToClient_.readLine(); }

void VornRpcWireTransport::write(std::string_view text) {
  std::lock_guard lock(writeSynchronizer_);
  // The flag is never reset, so after one failed write later lines are dropped without touching
  // the descriptor.
  if (writeFailed_) return;
  try {
    clientToServer_.writeLine(text);
  } catch (const IoError&) {
    writeFailed_ = true;
  }
}

bool VornRpcWireTransport::checkError() const {
  std::lock_guard lock(writeSynchronizer_);
  return writeFailed_;
}

void VornRpcWireTransport::close() {
  serverToClient_.close();
  // Taken only after the reader is closed, so a write in progress delays just the writer's close.
  std::lock_guard lock(writeSynchronizer_);
  clientToServer_.close();
}

}  // namespace vorn
