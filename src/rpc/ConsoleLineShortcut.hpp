// Console output is nearly all the traffic of a busy build, and building a JSON tree per line
// costs more than the rest of forwarding together. This reads the one form in which the daemon
// writes console records without a tree; every other line takes the general reader.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "rpc/VornRpcServerToClient.hpp"

namespace vorn::rpc {

// The envelope of `line` when it is exactly {"$type":"Stdout"|"Stderr","msg":M} with M either
// {"$type":"Print","s":"<text>"} or "Flush", members in that order (blanks between tokens allowed)
// and nothing else; nullopt for any other line (also a malformed one). Whatever it returns equals
// what the general envelope reader gives for the line.
std::optional<VornRpcServerToClient::Message<json::Json>> readConsoleLine(std::string_view line);

}  // namespace vorn::rpc
