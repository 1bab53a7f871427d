// Console records: what the daemon writes for the launcher's standard output or error, carried
// inside Stdout and Stderr envelopes.
#pragma once

#include <string>
#include <variant>

#include "shared/json/Codecs.hpp"

namespace vorn::RpcConsole {

// Text for the stream, written as received (no line end added).
struct Print {
  std::string s;
  bool operator==(const Print&) const = default;
  // "Print(<s>)".
  std::string toString() const { return "Print(" + s + ")"; }
};

// Asks for the stream to be flushed; one shared value, written as the bare string "Flush".
struct Flush {
  bool operator==(const Flush&) const = default;
  std::string toString() const { return "Flush"; }
};

using Message = std::variant<Print, Flush>;

// {"$type":"Print","s":..} and "Flush" (also read from {"$type":"Flush",..}).
const json::Codec<Message>& codec();

// The record's text form.
std::string toString(const Message& message);

}  // namespace vorn::RpcConsole
