// Reader of the Java properties text format: "key=value" (or "key:value", "key value") lines,
// "#" and "!" comment lines, backslash line continuations, and escapes such as "\:" and
// "\uXXXX" undone.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace vorn::PropertiesText {

using Table = std::map<std::string, std::string>;

// The entries of `text` (UTF-8); a key given twice keeps its last value. Throws
// InvalidArgument "Malformed \uxxxx encoding." for a bad \u escape.
Table parse(std::string_view text);

}  // namespace vorn::PropertiesText
