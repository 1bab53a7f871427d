// Log records of the daemon, carried inside Log envelopes: five kinds, each with one text.
#pragma once

#include <string>
#include <variant>

#include "shared/json/Codecs.hpp"

namespace vorn::RpcLogger {

#define VORN_RPC_LOG_KIND(Name)                                  \
  struct Name {                                                  \
    std::string s;                                               \
    bool operator==(const Name&) const = default;                \
    std::string toString() const { return #Name "(" + s + ")"; } \
  };

VORN_RPC_LOG_KIND(Info)
VORN_RPC_LOG_KIND(Debug)
VORN_RPC_LOG_KIND(Warn)
VORN_RPC_LOG_KIND(Error)
VORN_RPC_LOG_KIND(Ticker)

#undef VORN_RPC_LOG_KIND

// Declaration order is the codec's order; records of different kinds never compare equal.
using Message = std::variant<Info, Debug, Warn, Error, Ticker>;

// {"$type":"<Kind>","s":..}; tags are the short kind names only.
const json::Codec<Message>& codec();

// The record's text form, "<Kind>(<s>)".
std::string toString(const Message& message);

}  // namespace vorn::RpcLogger
