/*
 * Checks that the properties parser turns text into a table of keys and values, resolving
 * separators, line joins and escapes, and that a malformed unicode escape raises. The first test
 * sends one text with many line shapes through parse and compares the whole table, so an extra or
 * lost entry fails as well.
 */
#include <gtest/gtest.h>

#include "shared/Error.hpp"
#include "shared/PropertiesText.hpp"

namespace vorn {
namespace {

TEST(PropertiesTextTest, ReadsEntriesAndUndoesEscapes) {
  const std::string text =
      "#Generated\n"
      "! also a comment\n"
      "\n"
      "defaultJvmVersion=zulu\\:25\n"
      "  url = https\\://x.invalid/a\\=b\r\n"
      "spaced key\tvalue with  blanks \n"
      "colon:v\n"
      "esc=\\t\\n\\\\\\#\\u00e9\\ud83d\\ude00\n"
      "cont=a\\\n"
      "     b\\\\\n"
      "empty=\n"
      "key\\ with\\=sep=1\n"
      "dup=1\n"
      "dup=2";
  // The first unescaped blank, '=' or ':' ends the key, so "spaced key\tvalue" splits at the space
  // and the tab stays in the value. Trailing blanks are kept, and the later dup replaces the
  // earlier one.
  const PropertiesText::Table expected = {
      {"defaultJvmVersion", "zulu:25"},
      {"url", "https://x.invalid/a=b"},
      {"spaced", "key\tvalue with  blanks "},
      {"colon", "v"},
      {"esc", "\t\n\\#\xc3\xa9\xf0\x9f\x98\x80"},
      {"cont", "ab\\"},
      {"empty", ""},
      {"key with=sep", "1"},
      {"dup", "2"},
  };
  EXPECT_EQ(PropertiesText::parse(text), expected);
}

// A surrogate escape without its partner stays in its place as "?"; it never pairs with a
// later escape across other characters, and is never dropped.
TEST(PropertiesTextTest, UnpairedSurrogateEscapesStayInPlace) {
  struct Case {
    const char* text;
    const char* value;
  };
  // In the last case the first high half becomes "?", yet the second still pairs with the low half
  // after it.
  const Case cases[] = {
      {"k=\\ud83d\\ude00", "\xf0\x9f\x98\x80"},
      {"k=\\ud83dX\\ude00", "?X?"},
      {"k=a\\ud83d", "a?"},
      {"k=\\ud83d\\u0041", "?A"},
      {"k=\\ude00b", "?b"},
      {"k=\\ud83d\\ud83d\\ude00", "?\xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PropertiesText::parse(c.text).at("k"), c.value);
  }
}

TEST(PropertiesTextTest, MalformedUnicodeEscapeFails) {
  try {
    PropertiesText::parse("a=\\u12x4\n");
    ADD_FAILURE() << "no error";
  } catch (const InvalidArgument& e) {
    EXPECT_EQ(e.message(), "Malformed \\uxxxx encoding.");
  }
}

}  // namespace
}  // namespace vorn
