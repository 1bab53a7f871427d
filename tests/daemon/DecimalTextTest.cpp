/*
 * Pins which texts the decimal parsers accept: the whole text must be one signed number that fits
 * the width. A refusal is an empty optional from parseInt64 but a NumberFormatError from the
 * OrThrow forms.
 */
#include <gtest/gtest.h>

#include "daemon/DecimalText.hpp"
#include "shared/Error.hpp"

namespace vorn::daemon {
namespace {

TEST(DecimalTextTest, WholeTextSignedDecimalOnly) {
  struct Case {
    std::string text;
    std::optional<int64_t> value;
  };
  const Case cases[] = {
      {"0", 0},
      {"12345", 12345},
      {"-1", -1},
      {"+7", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {" 1", std::nullopt},
      {"1\n", std::nullopt},
      {"1 ", std::nullopt},
      {"0x10", std::nullopt},
      {"1.0", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    EXPECT_EQ(parseInt64(c.text), c.value);
  }
}

TEST(DecimalTextTest, ThirtyTwoBitFormRefusesLargerNumbers) {
  EXPECT_EQ(parseInt32OrThrow("65535"), 65535);
  EXPECT_EQ(parseInt32OrThrow("-2147483648"), INT32_MIN);
  try {
    // One above INT32_MAX: it would fit in 64 bits, so the 32-bit form must raise here instead of
    // wrapping to -2147483648.
    parseInt32OrThrow("2147483648");
    FAIL();
  } catch (const NumberFormatError& e) {
    EXPECT_STREQ(e.what(), "For input string: \"2147483648\"");
  }
  EXPECT_THROW(parseInt64OrThrow("12\n"), NumberFormatError);
}

}  // namespace
}  // namespace vorn::daemon
