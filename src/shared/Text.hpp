// Small text rules used across the layers: trimming, ASCII case, splitting and joining, and the
// case-insensitive boolean words. Each rule lives here once so that two readers of the same
// text cannot drift apart.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::Text {

// `text` without leading and trailing blanks, tabs, carriage returns and line feeds.
std::string_view trimBlanks(std::string_view text);
// `text` without leading and trailing characters up to U+0020 (every control character and the
// blank), as the Java runtime's trim cuts them.
std::string_view trimControl(std::string_view text);

// `text` with A-Z turned into a-z; every other byte (UTF-8 included) is kept.
std::string toLowerAscii(std::string_view text);

// The pieces of `text` between each `sep`, with the empty pieces at the end dropped, as the
// Java runtime's split does ("a::b::" gives "a", "", "b"; "" and ":::" give none).
std::vector<std::string> splitDroppingTrailingEmpty(std::string_view text, char sep);

// The pieces joined with `sep` between them; none gives "".
std::string join(const std::vector<std::string>& pieces, std::string_view sep);

// The value of one hexadecimal digit (either case), or -1 when `c` is none.
int hexDigitValue(char c);

// `byte` as two lower-case hexadecimal digits.
std::string hexByte(unsigned char byte);

// true for "true" and false for "false" in any ASCII case; nullopt for anything else.
std::optional<bool> parseBoolean(std::string_view text);

}  // namespace vorn::Text
