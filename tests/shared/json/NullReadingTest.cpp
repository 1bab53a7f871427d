// How JSON null reads into each kind of codec: plain values give their empty or zero value,
// optionals give absent (and write null back), records, tagged families and failure-or-value
// pairs refuse it unless the holder wraps them in optional().
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "JsonTestSupport.hpp"
#include "shared/OneOrMore.hpp"
#include "shared/json/Codecs.hpp"

namespace vorn::json {
namespace {

using testing::consoleCodec;
using testing::printCodec;

// Reads `text` and writes the value back, or gives the reading error's message.
template <class T>
std::function<std::string(const std::string&)> roundTrip(Codec<T> codec) {
  return [codec](const std::string& text) -> std::string {
    try {
      return codec.encode(codec.decode(text));
    } catch (const JsonReadError& e) {
      return "error: " + std::string(e.what());
    }
  };
}

TEST(NullReadingTest, EachKindReadsNullByItsRule) {
  struct Case {
    std::string kind;
    std::function<std::string(const std::string&)> readWrite;
    std::string result;
  };
  const Case cases[] = {
      {"text", roundTrip(text()), R"("")"},
      {"optional text", roundTrip(optional(text())), "null"},
      {"boolean", roundTrip(boolean()), "false"},
      {"int32", roundTrip(int32()), "0"},
      {"int64", roundTrip(int64()), "0"},
      {"float64", roundTrip(float64()), "0.0"},
      {"optional int32", roundTrip(optional(int32())), "null"},
      {"json value", roundTrip(jsonValue()), "null"},
      {"list", roundTrip(list(text())), "error: expected sequence, got null at $"},
      {"byte array", roundTrip(byteArray()), "error: expected sequence, got null at $"},
      {"map", roundTrip(map<EnvMap>(text())), "error: expected dictionary, got null at $"},
      {"record", roundTrip(printCodec()), "error: expected dictionary, got null at $"},
      {"optional record", roundTrip(optional(printCodec())), "null"},
      {"tagged", roundTrip(consoleCodec()), "error: expected dictionary, got null at $"},
      {"optional tagged", roundTrip(optional(consoleCodec())), "null"},
      {"failure-or-value", roundTrip(failureOrValue(text(), int32())),
       "error: expected sequence, got null at $"},
      {"optional failure-or-value", roundTrip(optional(failureOrValue(text(), int32()))), "null"},
      {"one or more texts", roundTrip(OneOrMore<std::string>::rw(text())), R"([""])"},
      {"one or more optional texts",
       roundTrip(OneOrMore<std::optional<std::string>>::rw(optional(text()))), "[null]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(c.readWrite("null"), c.result);
  }
}

// A record field declared optional keeps the difference between null and "" through a read
// and a write; a plain text field cannot hold an absent text and reads null as "".
TEST(NullReadingTest, OptionalTextFieldsKeepNullApartFromEmpty) {
  struct Rec {
    std::optional<std::string> msg;
    std::string name;
    std::vector<std::optional<std::string>> items;
    bool operator==(const Rec&) const = default;
  };
  const auto codec =
      record<Rec>(field("msg", &Rec::msg), field("name", &Rec::name), field("items", &Rec::items));
  struct Case {
    std::string text;
    Rec value;
    std::string written;
  };
  const Case cases[] = {
      {R"({"msg":null,"name":null,"items":[null,""]})",
       {std::nullopt, "", {std::nullopt, ""}},
       R"({"msg":null,"name":"","items":[null,""]})"},
      {R"({"msg":"","name":"n","items":[]})", {"", "n", {}}, R"({"msg":"","name":"n","items":[]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Rec read = codec.decode(c.text);
    EXPECT_EQ(read, c.value);
    EXPECT_EQ(codec.encode(read), c.written);
  }
}

// A field with a default that holds null reads by its codec's rule, not as missing.
TEST(NullReadingTest, NullUnderADefaultedFieldIsNotAMissingField) {
  struct Result {
    int32_t exitCode = 0;
    std::string metadata;
    std::optional<int32_t> width;
    bool operator==(const Result&) const = default;
  };
  const auto codec = record<Result>(field("exitCode", &Result::exitCode),
                                    field("metadata", &Result::metadata).withDefault(),
                                    field("width", &Result::width).withDefault(int32_t{80}));
  EXPECT_EQ(codec.decode(R"({"exitCode":null,"metadata":null,"width":null})"),
            (Result{0, "", std::nullopt}));
  EXPECT_EQ(codec.decode(R"({"exitCode":7})"), (Result{7, "", 80}));
  EXPECT_EQ(codec.encode(Result{0, "", std::nullopt}), R"({"exitCode":0,"width":null})");
}

}  // namespace
}  // namespace vorn::json
