/*
 * Turns console records into JSON and text, with one codec built on the first codec() call and
 * returned by reference afterwards.
 */
#include "rpc/RpcConsole.hpp"

namespace vorn::RpcConsole {

const json::Codec<Message>& codec() {
  static const auto c = json::tagged<Message>(
      json::alt<Print>("Print", json::record<Print>(json::field("s", &Print::s))),
      json::singleton<Flush>("Flush"));
  return c;
}

std::string toString(const Message& message) {
  return std::visit([](const auto& m) { return m.toString(); }, message);
}

}  // namespace vorn::RpcConsole
