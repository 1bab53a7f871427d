#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "rpc/ConsoleLineShortcut.hpp"

namespace vorn::rpc {
namespace {

namespace S = VornRpcServerToClient;

std::optional<S::Message<json::Json>> general(const std::string& line) {
  try {
    return json::optional(S::jsonReader()).decode(line);
  } catch (const json::JsonReadError&) {
    return std::nullopt;
  }
}

TEST(ConsoleLineShortcutTest, TakesTheCanonicalFormAndAgreesWithTheGeneralReader) {
  const char* const accepted[] = {
      R"({"$type":"Stdout","msg":{"$type":"Print","s":"hi"}})",
      R"({"$type":"Stderr","msg":{"$type":"Print","s":""}})",
      R"({"$type":"Stdout","msg":"Flush"})",
      R"({"$type":"Stderr","msg":"Flush"})",
      R"({"$type":"Stdout", "msg" : "Flush" } )",
      R"({"$type":"Stdout","msg":{"$type":"Print","s":"a\n\"\\\u00e9\ud83d\ude00\u0000b"}})",
      "{\"$type\":\"Stdout\",\"msg\":{\"$type\":\"Print\",\"s\":\"gr\xC3\xBC\xC3\x9F\"}}",
  };
  for (const char* text : accepted) {
    SCOPED_TRACE(text);
    std::string line = text;
    auto quick = readConsoleLine(line);
    ASSERT_TRUE(quick.has_value());
    EXPECT_EQ(quick, general(text));
    EXPECT_EQ(line, text);
  }
}

TEST(ConsoleLineShortcutTest, LeavesEveryOtherLineToTheGeneralReader) {
  const char* const declined[] = {
      R"({"msg":"Flush","$type":"Stdout"})",
      R"({"$type":"Stdout","msg":"Flush","extra":1})",
      R"({"$type":"Stdout","msg":{"s":"x","$type":"Print"}})",
      R"({"$type":"Stdout","msg":{"$type":"Print","s":"x","n":1}})",
      R"({"$type":"Stdout","msg":{"$type":"Flush"}})",
      R"({"$type":"Stdout","msg":{"$type":"Print","s":1}})",
      R"({"$type":"Stdout","msg":null})",
      R"({"$type":"Stdout","msg":"Print"})",
      R"({"$type":"Stdout","$type":"Stderr"})",
      R"({"$type":"Stdoutx","msg":"Flush"})",
      R"({"$type":"Stdout","msg":"Flush"}{})",
      R"({"$type":"Stdout","msg":{"$type":"Print","s":"\ud800"}})",
      "{\"$type\":\"Stdout\",\"msg\":{\"$type\":\"Print\",\"s\":\"tab\there\"}}",
      R"({"$type":"Stdout","msg":{"$type":"Print","s":"unterminated}})",
      R"({"$type":"Log","message":{"$type":"Info","s":"x"}})",
      R"({"$type":"Response","data":[1,{"exitCode":0}]})",
  };
  for (const char* text : declined) {
    SCOPED_TRACE(text);
    std::string line = text;
    EXPECT_EQ(readConsoleLine(line), std::nullopt);
  }
}

}  // namespace
}  // namespace vorn::rpc

namespace vorn::rpc {
namespace {

// Lines on which a hand-written fast path could plausibly part from the general reader: whatever
// the shortcut takes must be what the general reader gives.
TEST(ConsoleLineShortcutTest, NeverPartsFromTheGeneralReaderOnAwkwardLines) {
  const std::string awkward[] = {
      R"({"$type":"Stdout","msg":{"$type":"Print","s":"\ud83d\u0041"}})",
      R"({"$type":"Stdout","msg":{"$type":"Print","s":"\udc00"}})",
      R"({"$type":"Stdout","msg":{"$type":"Print","s":"\ud83d"}})",
      R"({"$type":"Stdout","msg":{"$type":"Print","s":"\ud83dx"}})",
      R"({"$type":"Stdout","msg":{"$type":"Print","s":"\uD83D\uDE00"}})",
      R"({"$type":"Stdout","msg":{"$type":"Print","s":"\ud83d\ud83d"}})",
      R"({"$type":"Stdout","msg":{"$type":"Print","s":"\/\b\f\r\t"}})",
      R"({"$type":"Stdout","msg":{"$type":"Print","s":"\x"}})",
      R"({"$type":"Stdout","m\u0073g":"Flush"})",
      R"({"$type":"Std\u006fut","msg":"Flush"})",
      R"({"$type":"Stdout","msg":"Fl\u0075sh"})",
      R"({"$type":"Stdout","msg":{"$t\u0079pe":"Print","s":"x"}})",
      R"({"$type":"Stdout","msg":{"$type":"Print","\u0073":"x"}})",
      std::string(R"({"$type":"Stdout","msg":"Flush"})") + '\0',
      std::string(R"({"$type":"Stdout","msg":{"$type":"Print","s":"a)") + '\0' + R"(b"}})",
      R"({"$type":"Stdout","msg":"Flush"})"
      "\f",
      R"({"$type":"Stdout","msg":"Flush"}  x)",
      R"({"$type":"Stdout","msg":"Flush",})",
      R"({"$type":"Stdout","msg":"Flush"})"
      "\t",
      R"({"$type":"Stdout","msg":{"$type":"Print","s":"x"}})"
      " ",
      R"({"$type":"Stdout","msg":{"$type":"Print","s":"x"}}})",
      R"({"$type":"Stdout","msg":[1]})",
      R"({"$type":"Stdout","msg":{"$type":"Print","s":null}})",
      "{\"$type\":\"Stdout\",\"msg\":{\"$type\":\"Print\",\"s\":\"\xC3\"}}",
      "{\"$type\":\"Stdout\",\"msg\":{\"$type\":\"Print\",\"s\":\"\xEF\xBF\xBF\xF4\x8F\xBF\xBF\"}}",
  };
  for (const std::string& text : awkward) {
    SCOPED_TRACE(text);
    std::string line = text;
    auto quick = readConsoleLine(line);
    if (quick) {
      EXPECT_EQ(quick, general(text));
    }
  }
}

}  // namespace
}  // namespace vorn::rpc
