/*
 * Feeds texts to the 32-bit and 64-bit decimal parsers and compares the results with a table, then
 * checks the message of the throwing forms. A text counts only if all of it is an optional single
 * sign and decimal digits; blanks, a hex prefix or a fraction make it no number at all.
 */
#include <gtest/gtest.h>

#include <string>

#include "shared/DecimalText.hpp"
#include "shared/Error.hpp"

namespace vorn::DecimalText {
namespace {

TEST(DecimalTextTest, WholeTextSignedDecimalOnly) {
  // The two expectations differ only by range: 2147483648 is INT32_MAX + 1, so wide holds it and
  // narrow is empty. One past INT64_MAX leaves both empty.
  struct Case {
    std::string text;
    std::optional<int64_t> wide;
    std::optional<int32_t> narrow;
  };
  const Case cases[] = {
      {"0", 0, 0},
      {"12345", 12345, 12345},
      {"-1", -1, -1},
      {"+7", 7, 7},
      {"-0", 0, 0},
      {"007", 7, 7},
      {"2147483647", INT32_MAX, INT32_MAX},
      {"-2147483648", INT32_MIN, INT32_MIN},
      {"2147483648", 2147483648LL, std::nullopt},
      {"-2147483649", -2147483649LL, std::nullopt},
      {"9223372036854775807", INT64_MAX, std::nullopt},
      {"-9223372036854775808", INT64_MIN, std::nullopt},
      {"9223372036854775808", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"+-5", std::nullopt, std::nullopt},
      {"--5", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
      {"1\n", std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    EXPECT_EQ(parseInt64(c.text), c.wide);
    EXPECT_EQ(parseInt32(c.text), c.narrow);
  }
}

TEST(DecimalTextTest, ThrowingFormsNameTheText) {
  EXPECT_EQ(parseInt32OrThrow("65535"), 65535);
  EXPECT_EQ(parseInt64OrThrow("-9223372036854775808"), INT64_MIN);
  struct Case {
    std::string text;
    bool narrow;
  };
  // The first text must go to the 32-bit parser, since the 64-bit one accepts it. The second is
  // malformed at either width because of its newline, which the message repeats unescaped.
  for (const auto& c : {Case{"2147483648", true}, Case{"12\n", false}}) {
    SCOPED_TRACE("'" + c.text + "'");
    try {
      if (c.narrow) {
        parseInt32OrThrow(c.text);
      } else {
        parseInt64OrThrow(c.text);
      }
      FAIL();
    } catch (const NumberFormatError& e) {
      EXPECT_EQ(std::string(e.what()), "For input string: \"" + c.text + "\"");
    }
  }
}

}  // namespace
}  // namespace vorn::DecimalText
