/*
 * Pins down the small text helpers with tables of inputs and expected results, chosen around the
 * edges: empty text, characters next to a range, and bytes outside ASCII.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/Text.hpp"

namespace vorn::Text {
namespace {

TEST(TextTest, TrimsBlanksOrEveryControlCharacter) {
  struct Case {
    std::string text;
    std::string blanks;
    std::string control;
  };
  // Blanks are space, tab, \r and \n; the control form also strips the other characters below a
  // space, such as NUL, 0x0b and 0x1f. Both keep 0x7f and the UTF-8 no-break space. The NUL rows
  // pass a length of 3, since a plain literal would stop at the first NUL.
  const Case cases[] = {
      {"", "", ""},
      {" \t\r\n", "", ""},
      {"  a b  ", "a b", "a b"},
      {"\n\tx\r\n", "x", "x"},
      {std::string("\0x\0", 3), std::string("\0x\0", 3), "x"},
      {"\x1f"
       "x\x0b",
       "\x1f"
       "x\x0b",
       "x"},
      {"\x7f"
       "x",
       "\x7f"
       "x",
       "\x7f"
       "x"},
      {"\xc2\xa0"
       "x",
       "\xc2\xa0"
       "x",
       "\xc2\xa0"
       "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(trimBlanks(c.text), c.blanks);
    EXPECT_EQ(trimControl(c.text), c.control);
  }
}

TEST(TextTest, LowerCasesAsciiLettersOnly) {
  EXPECT_EQ(toLowerAscii(""), "");
  // The characters @, [ and ` lie just outside the letter ranges, so a bound that is off by one
  // would change them.
  EXPECT_EQ(toLowerAscii("AbC-Z@[`z09"), "abc-z@[`z09");
  EXPECT_EQ(toLowerAscii("\xc3\x89T\xc3\x89"), "\xc3\x89t\xc3\x89");
}

TEST(TextTest, SplitDropsOnlyTrailingEmptyPieces) {
  struct Case {
    std::string text;
    std::vector<std::string> pieces;
  };
  // "a::b::" cuts into a, empty, b, empty, empty; the last two are dropped and the inner one
  // stays. Text made only of separators therefore gives no pieces at all.
  const Case cases[] = {
      {"", {}},
      {":", {}},
      {":::", {}},
      {"a", {"a"}},
      {"a:b", {"a", "b"}},
      {"a::b::", {"a", "", "b"}},
      {":a", {"", "a"}},
      {"::a:", {"", "", "a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(splitDroppingTrailingEmpty(c.text, ':'), c.pieces);
  }
}

TEST(TextTest, JoinPutsTheSeparatorBetweenPiecesOnly) {
  EXPECT_EQ(join({}, ", "), "");
  EXPECT_EQ(join({""}, ", "), "");
  EXPECT_EQ(join({"a"}, ", "), "a");
  EXPECT_EQ(join({"a", "", "b"}, ", "), "a, , b");
  EXPECT_EQ(join({"a", "b"}, ""), "ab");
}

TEST(TextTest, HexDigitsInEitherCase) {
  const std::string digits = "0123456789abcdefABCDEF";
  for (size_t i = 0; i < digits.size(); ++i) {
    SCOPED_TRACE(digits[i]);
    // Indexes 16 to 21 are the capitals, so 'A' at 16 must give 10, the same as 'a' at 10.
    EXPECT_EQ(hexDigitValue(digits[i]), i < 16 ? static_cast<int>(i) : static_cast<int>(i) - 6);
  }
  // The explicit length keeps the NUL and the byte after it in the string.
  for (char c : std::string("gG/:@`\x00\xff", 8)) EXPECT_EQ(hexDigitValue(c), -1) << int(c);
  EXPECT_EQ(hexByte(0x00), "00");
  EXPECT_EQ(hexByte(0x0a), "0a");
  EXPECT_EQ(hexByte(0xf5), "f5");
  EXPECT_EQ(hexByte(0xff), "ff");
}

TEST(TextTest, BooleanWordsInAnyCase) {
  struct Case {
    std::string text;
    std::optional<bool> value;
  };
  // Surrounding blanks are not trimmed, so " true" and "true\n" are no boolean words.
  const Case cases[] = {
      {"true", true},           {"TRUE", true},          {"tRuE", true},
      {"false", false},         {"False", false},        {"", std::nullopt},
      {"yes", std::nullopt},    {"1", std::nullopt},     {" true", std::nullopt},
      {"true\n", std::nullopt}, {"truee", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseBoolean(c.text), c.value);
  }
}

}  // namespace
}  // namespace vorn::Text
