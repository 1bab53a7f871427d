/*
 * Builds the shared codec and the text form of the daemon's log records.
 */
#include "rpc/RpcLogger.hpp"

namespace vorn::RpcLogger {

namespace {
// One template fits the five kinds because each struct keeps its text in a member called s.
template <class K>
json::Alt<K> kind(const char* tag) {
  return json::alt<K>(tag, json::record<K>(json::field("s", &K::s)));
}
}  // namespace

const json::Codec<Message>& codec() {
  static const auto c =
      json::tagged<Message>(kind<Info>("Info"), kind<Debug>("Debug"), kind<Warn>("Warn"),
                            kind<Error>("Error"), kind<Ticker>("Ticker"));
  return c;
}

std::string toString(const Message& message) {
  return std::visit([](const auto& m) { return m.toString(); }, message);
}

}  // namespace vorn::RpcLogger
