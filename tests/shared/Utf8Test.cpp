/*
 * Checks that invalid UTF-8 is found and repaired, that code points are counted and that single
 * ones are encoded. The finder returns the offset of the first bad sequence, or npos if there is
 * none, and the append test uses it to confirm that the bytes written are valid.
 */
#include <gtest/gtest.h>

#include <string>

#include "shared/Utf8.hpp"

namespace vorn::Utf8 {
namespace {

// The encoding of U+FFFD, which repair puts in place of bad input.
const std::string kFffd = "\xEF\xBF\xBD";
constexpr size_t kValid = std::string_view::npos;

TEST(Utf8Test, FindsAndRepairsInvalidSequences) {
  struct Case {
    std::string name, in;
    size_t firstInvalid;
    std::string repaired;
  };
  // A sequence that began well but was cut short gets one mark, so "ok\xE2\x82" ends in a single
  // one. If the second byte cannot follow the first, each byte gets its own: \xE0\x80\xAF becomes
  // three. The stray-byte literal is split because b would otherwise be read as part of the hex
  // escape.
  const Case cases[] = {
      {"empty", "", kValid, ""},
      {"ascii longer than a word", "abcdefghijklmnop", kValid, "abcdefghijklmnop"},
      {"two to four bytes", "\xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80", kValid,
       "\xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"edges U+007F U+0080 U+FFFF U+10FFFF", "\x7F\xC2\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF", kValid,
       "\x7F\xC2\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
      {"stray byte",
       "a\xFF"
       "b",
       1, "a" + kFffd + "b"},
      {"lone continuation", "abcdefgh\x80", 8, "abcdefgh" + kFffd},
      {"overlong two bytes", "\xC0\xAF", 0, kFffd + kFffd},
      {"overlong three bytes", "\xE0\x80\xAF", 0, kFffd + kFffd + kFffd},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", 0, kFffd + kFffd + kFffd + kFffd},
      {"surrogate", "x\xED\xA0\x80", 1, "x" + kFffd + kFffd + kFffd},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0, kFffd + kFffd + kFffd + kFffd},
      {"truncated at end", "ok\xE2\x82", 2, "ok" + kFffd},
      {"truncated before ascii", "\xF0\x9F\x98z", 0, kFffd + "z"},
      {"truncated then valid", "\xE2\x82\xC3\xBC", 0, kFffd + "\xC3\xBC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(firstInvalid(c.in), c.firstInvalid);
    EXPECT_EQ(repair(c.in), c.repaired);
  }
}

TEST(Utf8Test, CountsCodePoints) {
  struct Case {
    std::string text;
    size_t count;
  };
  // The euro sign and the emoji take seven bytes together but count as two.
  const Case cases[] = {
      {"", 0},     {"abc", 3}, {"gr\xC3\xBC\xC3\x9F", 4}, {"\xE2\x82\xAC\xF0\x9F\x98\x80", 2},
      {"a\nb", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(countCodePoints(c.text), c.count);
  }
}

TEST(Utf8Test, AppendsEachLengthOfSequence) {
  struct Case {
    char32_t cp;
    std::string bytes;
  };
  // The values lie at or near the points where the length grows: 0x7F takes one byte, 0x80 two.
  const Case cases[] = {
      {U'\0', std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFD, kFffd},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.cp));
    // Starting with one character shows that append adds to the text and does not replace it.
    std::string out = "x";
    append(out, c.cp);
    EXPECT_EQ(out, "x" + c.bytes);
    EXPECT_EQ(firstInvalid(out), kValid);
  }
}

}  // namespace
}  // namespace vorn::Utf8
