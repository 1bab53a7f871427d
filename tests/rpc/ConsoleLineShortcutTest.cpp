#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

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

std::string print(const std::string& s) {
  return R"({"$type":"Stdout","msg":{"$type":"Print","s":")" + s + R"("}})";
}

struct Row {
  std::string line;
  bool canonical;  // the shortcut must take it (and the general reader must too)
};

// Whatever the shortcut takes must be exactly what the general reader gives for the line, and
// the canonical console lines the daemon writes must not fall through to the slow road.
TEST(ConsoleLineShortcutTest, AgreesWithTheGeneralReaderOnEveryLine) {
  std::string longText;
  for (int i = 0; i < 20000; ++i)
    longText += R"(ab\n\u00e9\ud83d\ude00 gr)"
                "\xC3\xBC";
  const std::vector<Row> rows = {
      // The canonical forms.
      {print("hi"), true},
      {R"({"$type":"Stderr","msg":{"$type":"Print","s":"hi"}})", true},
      {R"({"$type":"Stdout","msg":"Flush"})", true},
      {R"({"$type":"Stderr","msg":"Flush"})", true},
      {print(""), true},
      {print(longText), true},
      // Every escape, NUL and surrogate pairs in either case.
      {print(R"(\"\\\/\b\f\n\r\t)"), true},
      {print(R"(a\u0000b)"), true},
      {print(R"(\u0041\u00e9\u20AC\uFFFF)"), true},
      {print(R"(\ud83d\ude00)"), true},
      {print(R"(\uD83D\uDE00x)"), true},
      {print(R"(\udbff\udfff)"), true},
      {print(R"(end\\)"), true},
      {print(R"(\")"), true},
      // Raw UTF-8 of every length, U+FFFF and U+10FFFF, and DEL (not a control in JSON).
      {print("gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80"), true},
      {print("\xEF\xBF\xBF\xF4\x8F\xBF\xBF"), true},
      {print("\x7F"), true},
      // Long plain stretches with the byte that matters past the first eight.
      {print(std::string(20, 'a') + "\\n\xC3\xBC" + std::string(20, 'b') + "\\\""), true},
      {print(std::string(17, 'a') + "\xFF" + std::string(9, 'b')), false},
      {print(std::string(16, 'a') + "\x01" + std::string(9, 'b')), false},
      {print(std::string(15, 'a') + "\xE2\x82" + std::string(9, 'b')), false},
      {print(std::string(23, 'a') + "\\q" + std::string(9, 'b')), false},
      // ... and past the first sixteen, with non-ASCII bytes before it in the same block.
      {print(std::string(40, 'a') + "\xC3\xBC\\\"" + std::string(33, 'b')), true},
      {print(std::string(16, 'a') + "\xC3\xBC\xFF" + std::string(20, 'b')), false},
      {print(std::string(31, 'a') + "\x01" + std::string(20, 'b')), false},
      {print(std::string(47, 'a') + "\xE2\x82\\n" + std::string(20, 'b')), false},
      {print(std::string(70, 'a') + "\xC3\xBC" + std::string(10, 'a') + "\xFF"), false},
      {print(std::string(64, 'a') + "\xC3\xBC" + std::string(64, 'a') + "\x1F"), false},
      {print(std::string(130, 'a') + "\xC3\xBC" + std::string(64, 'a') + "\\n"), true},
      // Blanks of every kind between tokens and after the line.
      {R"({"$type":"Stdout", "msg" : "Flush" } )", true},
      {"{ \"$type\" :\t\"Stdout\"\r\n,\n\"msg\":{ \"$type\" : \"Print\" , \"s\" : \"x\" }\t}\r\n",
       true},
      // Lone or mismatched surrogates (read as U+FFFD).
      {print(R"(\ud800)"), true},
      {print(R"(\udc00)"), true},
      {print(R"(\ud83d)"), true},
      {print(R"(\ud83dx)"), true},
      {print(R"(\ud83d\u0041)"), true},
      {print(R"(\ud83d\ud83d)"), true},
      {print(R"(\ud83d\n)"), true},
      {print(R"(\ude00\ud83d)"), true},
      // Bad escapes.
      {print(R"(\x)"), false},
      {print(R"(\u12)"), false},
      {print(R"(\u12g4)"), false},
      {print(R"(\U0041)"), false},
      {print(R"(\')"), false},
      {print("\\"), false},
      // Invalid UTF-8: truncated, overlong, encoded surrogate, past U+10FFFF, stray continuation.
      {print("\xC3"), false},
      {print("\xC3x"), false},
      {print("\xE2\x82"), false},
      {print("\xC0\xAF"), false},
      {print("\xED\xA0\x80"), false},
      {print("\xF4\x90\x80\x80"), false},
      {print("\xF5\x80\x80\x80"), false},
      {print("a\x80"), false},
      {print("\xFF"), false},
      {print("\xC3\\u00a9"), false},
      {"{\"$type\":\"Stdout\",\"msg\":\"Flush\"}\xC3\xA9", false},
      // Raw control characters inside a string.
      {print("tab\there"), false},
      {print("a\nb"), false},
      {print("a\x01"
             "b"),
       false},
      {print(std::string("a") + '\0' + "b"), false},
      // Blanks JSON does not know, and other trailing bytes.
      {"{\"$type\":\"Stdout\",\"msg\":\"Flush\"}\f", false},
      {"{\"$type\":\"Stdout\",\"msg\":\"Flush\"}\v", false},
      {std::string(R"({"$type":"Stdout","msg":"Flush"})") + '\0', false},
      {R"({"$type":"Stdout","msg":"Flush"}  x)", false},
      {R"({"$type":"Stdout","msg":"Flush"}{})", false},
      {R"({"$type":"Stdout","msg":{"$type":"Print","s":"x"}}})", false},
      {R"({"$type":"Stdout","msg":"Flush",})", false},
      // Other member orders, extra or missing members, other values.
      {R"({"msg":"Flush","$type":"Stdout"})", false},
      {R"({"$type":"Stdout","msg":"Flush","extra":1})", false},
      {R"({"$type":"Stdout","msg":{"s":"x","$type":"Print"}})", false},
      {R"({"$type":"Stdout","msg":{"$type":"Print","s":"x","n":1}})", false},
      {R"({"$type":"Stdout","msg":{"$type":"Print"}})", false},
      {R"({"$type":"Stdout","msg":{"$type":"Flush"}})", false},
      {R"({"$type":"Stdout","msg":{"$type":"Print","s":1}})", false},
      {R"({"$type":"Stdout","msg":{"$type":"Print","s":null}})", false},
      {R"({"$type":"Stdout","msg":null})", false},
      {R"({"$type":"Stdout","msg":[1]})", false},
      {R"({"$type":"Stdout","msg":"Print"})", false},
      {R"({"$type":"Stdout"})", false},
      {R"({"$type":"Stdout","$type":"Stderr"})", false},
      {R"({"$type":"Stdoutx","msg":"Flush"})", false},
      {R"({"$type":"Std out","msg":"Flush"})", false},
      {R"({"$type":"Stdout","msg":{"$type":"Print","s":"unterminated}})", false},
      {R"({"$type":"Stdout","msg":{"$type":"Print","s":"x")", false},
      {"", false},
      // Escapes in names and tags spell the same names.
      {R"({"$type":"Stdout","m\u0073g":"Flush"})", true},
      {R"({"$type":"Std\u006fut","msg":"Flush"})", true},
      {R"({"$type":"Stdout","msg":"Fl\u0075sh"})", true},
      {R"({"$type":"Stdout","msg":{"$t\u0079pe":"Print","s":"x"}})", true},
      {R"({"$type":"Stdout","msg":{"$type":"Print","\u0073":"x"}})", true},
      {R"({"\u0024type":"Stderr","msg":{"$type":"Pr\u0069nt","s":"x"}})", true},
      {R"({"$type":"Stdout","msg\u0000":"Flush"})", false},
      {R"({"$type":"Stdout","m\u0073g":"Fl\ud800"})", false},
      {R"({"$type":"Std\u006f","msg":"Flush"})", false},
      // Other envelopes.
      {R"({"$type":"Log","message":{"$type":"Info","s":"x"}})", false},
      {R"({"$type":"Response","data":[1,{"exitCode":0}]})", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line.size() > 200 ? row.line.substr(0, 200) + "..." : row.line);
    auto quick = readConsoleLine(row.line);
    if (row.canonical) {
      ASSERT_TRUE(quick.has_value());
    }
    if (quick) {
      EXPECT_EQ(quick, general(row.line));
    }
  }
}

TEST(ConsoleLineShortcutTest, DecodesTheTextOfPrint) {
  auto quick = readConsoleLine(print(R"(a\u0000\ud83d\ude00\"\\\/\b\f\n\r\t)"));
  ASSERT_TRUE(quick.has_value());
  const auto* out = std::get_if<S::Stdout>(&*quick);
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(out->msg.has_value());
  const auto* text = std::get_if<RpcConsole::Print>(&*out->msg);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->s, std::string("a") + '\0' + "\xF0\x9F\x98\x80\"\\/\b\f\n\r\t");
}

// Python's json.dumps writes text it could not decode as lone surrogate escapes; such a line is
// read on, as the same text in raw bytes is, rather than ending the command.
TEST(ConsoleLineShortcutTest, LoneSurrogateEscapesReadAsReplacementCharacters) {
  const std::string kFffd = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> rows = {
      {R"(a\ud800b\n)", "a" + kFffd + "b\n"},
      {R"(\udc00)", kFffd},
      {R"(\ud83dx)", kFffd + "x"},
      {R"(\ud83d\u0041)", kFffd + "A"},
      {R"(\ud83d\ud83d\ude00)", kFffd + "\xF0\x9F\x98\x80"},
      {R"(\ude00\ud83d)", kFffd + kFffd},
      {R"(\ud83d\n)", kFffd + "\n"},
  };
  for (const auto& [escaped, text] : rows) {
    SCOPED_TRACE(escaped);
    const std::string line = print(escaped);
    const auto expected = S::Message<json::Json>(S::Stdout{RpcConsole::Print{text}});
    EXPECT_EQ(readConsoleLine(line), expected);
    EXPECT_EQ(general(line), expected);
    // The same inside a line only the general reader takes.
    const std::string other =
        R"({"$type":"Stdout","msg":{"s":")" + escaped + R"(","$type":"Print"}})";
    EXPECT_EQ(readConsoleLine(other), std::nullopt);
    EXPECT_EQ(general(other), expected);
  }
}

}  // namespace
}  // namespace vorn::rpc
