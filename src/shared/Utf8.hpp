// UTF-8 rules in one place: what counts as valid (no overlong forms, no surrogates, nothing past
// U+10FFFF), how invalid bytes are repaired, and how code points are counted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorn::Utf8 {

// Offset of the first byte that starts an invalid sequence, or npos when `text` is valid.
size_t firstInvalid(std::string_view text);

// `text` with each maximal invalid subsequence replaced by U+FFFD, as the Unicode standard
// recommends (so "\xE2\x82" gives one U+FFFD and "\xC0\xAF" two). Valid text comes back as is.
std::string repair(std::string text);

// True for the bytes 0x80 to 0xBF, which continue a sequence rather than start a code point.
inline bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Appends the UTF-8 form of the code point `cp` (at most U+10FFFF) to `out`.
void append(std::string& out, char32_t cp);

// The number of code points in valid `text` (every byte that is not a continuation byte).
size_t countCodePoints(std::string_view text);

// The first n code points of `text` (all of it when shorter), never ending inside a sequence.
std::string_view firstCodePoints(std::string_view text, size_t n);

}  // namespace vorn::Utf8
