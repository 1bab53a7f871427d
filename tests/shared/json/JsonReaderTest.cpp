// The general JSON reader against texts a daemon, a cache or an index may hold: objects of many
// keys, texts that would build huge trees, escapes Python writes for undecodable text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/json/Json.hpp"
#include "shared/json/JsonPath.hpp"

namespace vorn::json {
namespace {

std::string keysObject(int n, const std::string& prefix = "k") {
  std::string text = "{";
  for (int i = 0; i < n; ++i) {
    if (i > 0) text += ',';
    text += '"' + prefix + std::to_string(i) + "\":" + std::to_string(i);
  }
  return text + "}";
}

TEST(JsonReaderTest, MembersKeepTheirOrderAndARepeatedKeyKeepsItsPlaceWithTheLastValue) {
  // Below and above the size where an object starts indexing its keys.
  for (int n : {3, 16, 17, 40, 5000}) {
    SCOPED_TRACE(n);
    std::string text = keysObject(n);
    text.pop_back();
    text += R"(,"k1":"again","k0":{"k0":1,"k0":[2]}})";
    const Json j = parseJson(text);
    ASSERT_EQ(j.size(), static_cast<std::size_t>(n));
    std::vector<std::string> expectedKeys;
    for (int i = 0; i < n; ++i) expectedKeys.push_back("k" + std::to_string(i));
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys, expectedKeys);
    EXPECT_EQ(dumpCompact(j["k0"]), R"({"k0":[2]})");
    EXPECT_EQ(j["k1"], "again");
    EXPECT_EQ(j["k" + std::to_string(n - 1)], n - 1);
    EXPECT_EQ(j.find("missing"), j.end());
  }
}

TEST(JsonReaderTest, ATextThatWouldBuildTooManyValuesIsRefused) {
  struct Case {
    std::string text;
    std::size_t limit;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"[{},{},{}]", 4, false},
      {"[{},{},{},{}]", 4, true},
      {R"({"a":[1,2],"b":null})", 5, false},
      {R"({"a":[1,2],"b":null})", 4, true},
      {"7", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parseJson(c.text, c.limit);
      EXPECT_FALSE(c.refused);
    } catch (const JsonReadError& e) {
      EXPECT_TRUE(c.refused);
      EXPECT_EQ(std::string(e.what()),
                "JSON holds more than " + std::to_string(c.limit) + " values at $");
    }
  }
  // The array and kMaxValues - 1 empty objects in it: exactly the limit; one more is refused.
  std::string huge = "[{}";
  for (std::size_t i = 2; i < kMaxValues; ++i) huge += ",{}";
  EXPECT_EQ(parseJson(huge + "]").size(), kMaxValues - 1);
  EXPECT_THROW(parseJson(huge + ",{}]"), JsonReadError);
}

TEST(JsonReaderTest, ALoneSurrogateEscapeReadsAsAReplacementCharacter) {
  const std::string kFffd = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> rows = {
      {R"("a\ud800b\n")", "a" + kFffd + "b\n"},
      {R"("\udc00")", kFffd},
      {R"("\ud83d\u0041")", kFffd + "A"},
      {R"("\ud83d\ud83d\ude00")", kFffd + "\xF0\x9F\x98\x80"},
      {R"("\ude00\ud83d")", kFffd + kFffd},
      {R"("\\ud800")", "\\ud800"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
  };
  for (const auto& [text, value] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parseJson(text), value);
    EXPECT_EQ(parseJson(R"({"k\ud800":)" + text + "}")["k" + kFffd], value);
  }
  // Positions in later errors are those of the text as written.
  auto errorOf = [](const std::string& text) {
    try {
      parseJson(text);
    } catch (const JsonReadError& e) {
      return e.detail();
    }
    return std::string("<no error>");
  };
  EXPECT_EQ(errorOf(R"(["\ud800", x])"), errorOf(R"(["\ufffd", x])"));
  EXPECT_TRUE(errorOf(R"(["\ud800", x])").starts_with("parse error at line 1, column 12: "));
}

}  // namespace
}  // namespace vorn::json
