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

// Lines on which a hand-written fast path could plausibly part from the general reader. Each
// is pinned: a shortcut that declined everything would forward correctly but slowly, so what it
// takes is part of its contract, and whatever it takes must be what the general reader gives.
TEST(ConsoleLineShortcutTest, NeverPartsFromTheGeneralReaderOnAwkwardLines) {
  struct Case {
    std::string line;
    bool taken;
  };
  const Case awkward[] = {
      {R"({"$type":"Stdout","msg":{"$type":"Print","s":"\ud83d\u0041"}})", false},
      {R"({"$type":"Stdout","msg":{"$type":"Print","s":"\udc00"}})", false},
      {R"({"$type":"Stdout","msg":{"$type":"Print","s":"\ud83d"}})", false},
      {R"({"$type":"Stdout","msg":{"$type":"Print","s":"\ud83dx"}})", false},
      {R"({"$type":"Stdout","msg":{"$type":"Print","s":"\uD83D\uDE00"}})", true},
      {R"({"$type":"Stdout","msg":{"$type":"Print","s":"\ud83d\ud83d"}})", false},
      {R"({"$type":"Stdout","msg":{"$type":"Print","s":"\/\b\f\r\t"}})", true},
      {R"({"$type":"Stdout","msg":{"$type":"Print","s":"\x"}})", false},
      // Escapes in names and tags spell the same names.
      {R"({"$type":"Stdout","m\u0073g":"Flush"})", true},
      {R"({"$type":"Std\u006fut","msg":"Flush"})", true},
      {R"({"$type":"Stdout","msg":"Fl\u0075sh"})", true},
      {R"({"$type":"Stdout","msg":{"$t\u0079pe":"Print","s":"x"}})", true},
      {R"({"$type":"Stdout","msg":{"$type":"Print","\u0073":"x"}})", true},
      {std::string(R"({"$type":"Stdout","msg":"Flush"})") + '\0', false},
      {std::string(R"({"$type":"Stdout","msg":{"$type":"Print","s":"a)") + '\0' + R"(b"}})", false},
      {R"({"$type":"Stdout","msg":"Flush"})"
       "\f",
       false},
      {R"({"$type":"Stdout","msg":"Flush"}  x)", false},
      {R"({"$type":"Stdout","msg":"Flush",})", false},
      {R"({"$type":"Stdout","msg":"Flush"})"
       "\t",
       true},
      {R"({"$type":"Stdout","msg":{"$type":"Print","s":"x"}})"
       " ",
       true},
      {R"({"$type":"Stdout","msg":{"$type":"Print","s":"x"}}})", false},
      {R"({"$type":"Stdout","msg":[1]})", false},
      {R"({"$type":"Stdout","msg":{"$type":"Print","s":null}})", false},
      {"{\"$type\":\"Stdout\",\"msg\":{\"$type\":\"Print\",\"s\":\"\xC3\"}}", false},
      {"{\"$type\":\"Stdout\",\"msg\":{\"$type\":\"Print\",\"s\":\"\xEF\xBF\xBF\xF4\x8F\xBF\xBF\"}"
       "}",
       true},
  };
  for (const auto& c : awkward) {
    SCOPED_TRACE(c.line);
    std::string line = c.line;
    auto quick = readConsoleLine(line);
    EXPECT_EQ(quick.has_value(), c.taken);
    if (quick) {
      EXPECT_EQ(quick, general(c.line));
    }
  }
}

}  // namespace
}  // namespace vorn::rpc
