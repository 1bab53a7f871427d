// The JSON value tree every codec writes and reads, and the two text renderings the system
// uses: compact (one line, for the channel and the caches) and indented by two (fingerprint).
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vorn::json {

// Objects keep their members in insertion order, so records render in field order.
using Json = nlohmann::ordered_json;

// One line, no blanks, non-ASCII as is; quotation mark, backslash and control characters are
// escaped, so the text never holds a line break. Bytes of strings that are not valid UTF-8
// (texts from outside, such as a child's output) become U+FFFD instead of throwing.
std::string dumpCompact(const Json& value);

// Appends `text` as dumpCompact renders a string value, quotes included, without building a
// value tree.
void appendCompactString(std::string& out, std::string_view text);

// Indented by two blanks, otherwise as dumpCompact.
std::string dumpPretty(const Json& value);

// Deepest nesting of arrays and objects that parseJson accepts.
inline constexpr std::size_t kMaxDepth = 1000;

// Most values (scalars, arrays and objects, each counted once) that parseJson builds from one
// text: one daemon line of 64 MB could otherwise hold 22 million empty objects, gigabytes of
// tree.
inline constexpr std::size_t kMaxValues = 1'000'000;

// Parses one JSON text, in time linear in its size (however many keys an object has). Members
// keep their order; of a key given twice the last value counts, at the first one's place. An
// escaped surrogate without its other half reads as U+FFFD, as raw bytes that are not UTF-8
// do where the text came from outside. Throws JsonReadError (path "$") with the parser's
// message on malformed input, trailing garbage, invalid UTF-8, nesting deeper than kMaxDepth or
// more than `maxValues` values.
Json parseJson(std::string_view text, std::size_t maxValues = kMaxValues);

// The kind word used in reading errors: "dictionary", "sequence", "string", "number",
// "boolean" or "null".
const char* kindName(const Json& value);

}  // namespace vorn::json
