/*
 * Answers for whichever kind of daemon is held, asking the operating system only about a real
 * process.
 */
#include "daemon/LaunchedServer.hpp"

namespace vorn {

bool LaunchedServer::isAlive() const {
  if (auto* p = std::get_if<OsProcess>(&kind)) return p->process.isAlive();
  return true;
}

std::string LaunchedServer::toString() const {
  return std::visit([](const auto& k) { return k.toString(); }, kind);
}

}  // namespace vorn
