// Console output is nearly all the traffic of a busy build, and building a JSON tree per line
// costs more than the rest of forwarding together. This reads the one form in which the daemon
// writes console records without a tree; every other line takes the general reader.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "rpc/VornRpcServerToClient.hpp"

namespace vorn::rpc {

// What scanConsoleLine found.
enum class ConsoleLine { kOther, kStdoutPrint, kStderrPrint, kStdoutFlush, kStderrFlush };

// Whether `line` is exactly {"$type":"Stdout"|"Stderr","msg":M} with M either
// {"$type":"Print","s":"<text>"} or "Flush", members in that order (blanks between tokens allowed)
// and nothing else; kOther for any other line (also a malformed one, or one that is not valid
// UTF-8). For a Print the decoded text is appended to `text` (which may hold rubbish after
// kOther). Whatever it finds equals what the general envelope reader gives for the line.
ConsoleLine scanConsoleLine(std::string_view line, std::string& text);

// The envelope of `line` as scanConsoleLine finds it; nullopt for kOther.
std::optional<VornRpcServerToClient::Message<json::Json>> readConsoleLine(std::string_view line);

}  // namespace vorn::rpc
