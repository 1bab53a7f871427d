/*
 * Pins how single JSON values cross between text and C++: numbers, texts, booleans, bytes and raw
 * values first, then the parser, the two renderers and the path used in errors. Table-driven cases
 * feed a text to a codec and compare either the value or the message that readError catches.
 * Reading is lenient about form but strict about range, while writing settles on one form. The
 * tests share no state, so they run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "JsonTestSupport.hpp"
#include "shared/json/Codecs.hpp"

namespace vorn::json {
namespace {

using testing::readError;

// A double holds integers exactly only up to 2^53 in magnitude, so a larger value written as a
// plain number could be rounded by a reader that uses doubles. The limit itself is still a number:
// 9007199254740992 goes out bare, and one more goes out quoted. The negative side mirrors this.
TEST(PrimitivesTest, SixtyFourBitValuesBeyondTwoToThe53AreStrings) {
  constexpr int64_t p53 = int64_t{1} << 53;
  struct Case {
    int64_t value;
    std::string text;
  };
  const Case cases[] = {
      {0, "0"},
      {p53, "9007199254740992"},
      {p53 + 1, "\"9007199254740993\""},
      {-p53, "-9007199254740992"},
      {-p53 - 1, "\"-9007199254740993\""},
      {std::numeric_limits<int64_t>::max(), "\"9223372036854775807\""},
      {std::numeric_limits<int64_t>::min(), "\"-9223372036854775808\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(int64().encode(c.value), c.text);
    EXPECT_EQ(int64().decode(c.text), c.value);
  }
  EXPECT_EQ(int64().decode("9007199254740993"), p53 + 1);  // a plain number reads exactly
}

TEST(PrimitivesTest, IntegersReadLeniently) {
  struct Case {
    std::string text;
    int32_t value;
  };
  const Case cases[] = {
      {"12", 12},
      {"\"12\"", 12},
      {"null", 0},
      {"12.9", 12},
      {"-12.9", -12},
      {"\"-7\"", -7},
      {"\"3.5\"", 3},
      {"1e3", 1000},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(int32().decode(c.text), c.value);
  }
}

// Two kinds of refusal are kept apart: a wrong shape names the JSON type, and a value out of range
// is echoed, in quotes if it came as a string. An empty string is refused although null reads as
// 0.
TEST(PrimitivesTest, IntegersRefuseOtherShapes) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"true", "expected number, got boolean at $"},
      {"[1]", "expected number, got sequence at $"},
      {"{}", "expected number, got dictionary at $"},
      {"\"12a\"", "expected number, got string at $"},
      {"\"\"", "expected number, got string at $"},
      {"2147483648", "expected 32-bit integer, got 2147483648 at $"},
      {"\"99999999999\"", "expected 32-bit integer, got \"99999999999\" at $"},
      {"1e300", "expected 32-bit integer, got 1e+300 at $"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(readError(int32(), c.text), c.error);
  }
  // This is 2^64 - 1, which fits an unsigned 64-bit integer but not a signed one, so it must be
  // refused instead of wrapping to -1. The next check does the same for a floating-point number
  // just above the signed maximum of about 9.22e18.
  EXPECT_EQ(readError(int64(), "18446744073709551615"),
            "expected 64-bit integer, got 18446744073709551615 at $");
  EXPECT_EQ(readError(int64(), "9.3e18"), "expected 64-bit integer, got 9.3e+18 at $");
}

TEST(PrimitivesTest, TextsAndBooleansReadLeniently) {
  EXPECT_EQ(text().decode("12"), "12");
  EXPECT_EQ(text().decode("-3"), "-3");
  EXPECT_EQ(text().decode("1.5"), "1.5");
  EXPECT_EQ(text().decode("true"), "true");
  EXPECT_EQ(text().decode("false"), "false");
  EXPECT_EQ(text().decode("null"), "");
  EXPECT_EQ(optional(text()).decode("null"), std::nullopt);
  EXPECT_EQ(readError(text(), "[]"), "expected string, got sequence at $");
  EXPECT_EQ(readError(text(), "{}"), "expected string, got dictionary at $");

  EXPECT_TRUE(boolean().decode("\"true\""));
  EXPECT_FALSE(boolean().decode("\"false\""));
  EXPECT_FALSE(boolean().decode("null"));
  // Leniency for booleans stops at the words true and false in quotes; other words and numbers are
  // not taken as truth values.
  EXPECT_EQ(readError(boolean(), "\"yes\""), "expected boolean, got string at $");
  EXPECT_EQ(readError(boolean(), "1"), "expected boolean, got number at $");
}

// Bytes are unsigned in C++ but written as signed numbers: 128 becomes 128 - 256 = -128, and 255
// becomes -1. Reading accepts -128 to 127 only, so 255 is an error even though it is a valid
// uint8_t.
TEST(PrimitivesTest, BytesAreSigned) {
  const std::vector<uint8_t> bytes = {0, 1, 127, 128, 255};
  EXPECT_EQ(byteArray().encode(bytes), "[0,1,127,-128,-1]");
  EXPECT_EQ(byteArray().decode("[0,1,127,-128,-1]"), bytes);
  EXPECT_EQ(byteArray().encode({}), "[]");
  EXPECT_EQ(readError(byteArray(), "[1,-129]"), "expected byte, got -129 at $[1]");
  EXPECT_EQ(readError(byteArray(), "[255]"), "expected byte, got 255 at $[0]");
  EXPECT_EQ(readError(byteArray(), "\"AAE=\""), "expected sequence, got string at $");
}

// The member "b" stands before "a" on purpose: the comparison fails if the held value sorts its
// keys.
TEST(PrimitivesTest, JsonValuesAreHeldUndecoded) {
  const std::string text = R"({"b":[1,null,{"z":"x"}],"a":null})";
  EXPECT_EQ(dumpCompact(jsonValue().decode(text)), text);
  EXPECT_TRUE(jsonValue().decode("null").is_null());
}

TEST(JsonTextTest, CompactRenderingStaysOnOneLine) {
  Json j = Json::object();
  j["s"] = "line\nfeed\r\t\"q\" \\ \x01";
  j["u"] = "caf\xC3\xA9 \xE2\x82\xAC";
  EXPECT_EQ(
      dumpCompact(j),
      "{\"s\":\"line\\nfeed\\r\\t\\\"q\\\" \\\\ \\u0001\",\"u\":\"caf\xC3\xA9 \xE2\x82\xAC\"}");
  EXPECT_EQ(dumpPretty(Json::parse(R"({"a":[1],"b":{}})")),
            "{\n  \"a\": [\n    1\n  ],\n  \"b\": {}\n}");
}

// Rendering puts U+FFFD in place of the two bad bytes, one for each, so a damaged string can still
// be written. Parsing is stricter and rejects such bytes.
TEST(JsonTextTest, InvalidUtf8IsReplacedNotThrown) {
  Json j = std::string("ok \xFF\xFE end");
  EXPECT_EQ(dumpCompact(j), "\"ok \xEF\xBF\xBD\xEF\xBF\xBD end\"");
}

TEST(JsonTextTest, ParseErrorsAreReadingErrors) {
  try {
    parseJson("{\"a\":");
    FAIL();
  } catch (const JsonReadError& e) {
    // The input has five characters, so its end is reported as column 6. No member was entered,
    // hence the root path.
    EXPECT_EQ(e.path(), "$");
    EXPECT_EQ(e.detail(),
              "parse error at line 1, column 6: syntax error while parsing value - unexpected "
              "end of input; expected '[', '{', or a literal");
  }
  EXPECT_THROW(parseJson("1 2"), JsonReadError);
  EXPECT_THROW(parseJson("\"\xFF\""), JsonReadError);
}

TEST(JsonTextTest, DeepNestingIsRefusedBeforeItCanOverflowTheStack) {
  // Builds depth opening brackets followed by as many closing ones, so depth 2 gives [[]].
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const Json deepest = parseJson(nested(kMaxDepth));
  const Json copy = deepest;  // copying recurses per level
  EXPECT_EQ(copy, deepest);
  EXPECT_EQ(dumpCompact(copy), nested(kMaxDepth));
  for (std::size_t depth : {kMaxDepth + 1, std::size_t{1000000}}) {
    SCOPED_TRACE(depth);
    try {
      jsonValue().decode(nested(depth));
      FAIL();
    } catch (const JsonReadError& e) {
      // Offsets count from 0, so the bracket at offset 1000 is the 1001st, the first one too deep.
      // A million levels give the same message because the check stops there.
      EXPECT_EQ(e.detail(), "JSON nested deeper than 1000 levels at offset 1000");
    }
  }
  // Brackets inside strings, escaped quotes included, do not count.
  const std::string text = "[\"" + std::string(5000, '[') + "\\\"{\"]";
  // The string holds 5000 brackets, one unescaped quote and one brace: 5002 characters.
  EXPECT_EQ(parseJson(text)[0].get<std::string>().size(), 5002u);
}

TEST(JsonPathTest, RendersKeysAndIndexes) {
  JsonPath p;
  EXPECT_EQ(p.toString(), "$");
  // The returned objects keep their step on the path while they live, so they need names; a
  // discarded result would take its step away at once. Leaving the inner block removes the step of
  // c again.
  auto a = p.key("vorn-opts");
  auto b = p.index(1);
  EXPECT_EQ(p.toString(), "$['vorn-opts'][1]");
  {
    auto c = p.key("it's");
    EXPECT_EQ(p.toString(), "$['vorn-opts'][1]['it\\'s']");
  }
  EXPECT_EQ(p.toString(), "$['vorn-opts'][1]");
}

}  // namespace
}  // namespace vorn::json
