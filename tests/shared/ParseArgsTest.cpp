/*
 * Splits texts into words by shell-like quoting rules and compares them with a table, then checks
 * the position reported for unclosed quotes and a trailing backslash.
 */
#include <gtest/gtest.h>

#include "shared/Error.hpp"
#include "shared/ParseArgs.hpp"

namespace vorn {
namespace {

struct SplitCase {
  std::string_view text;
  std::vector<std::string> words;
};
// Adjacent pieces join into one word, so x"y z"'w'v gives "xy zwv", and empty quotes still make a
// word. A backslash outside quotes keeps the next character, inside apostrophes it is ordinary,
// and inside double quotes \$ and \n keep both characters. A newline does not separate words.
const SplitCase kSplits[] = {
    {"", {}},
    {" \t \t", {}},
    {"  -Xmx1g  \t-Dx=1 ", {"-Xmx1g", "-Dx=1"}},
    {"a 'b c' d", {"a", "b c", "d"}},
    {"'it'\\''s'", {"it's"}},
    {"a\\ b", {"a b"}},
    {"\\a", {"a"}},
    {"''", {""}},
    {"a '' b", {"a", "", "b"}},
    {"'a\\b'", {"a\\b"}},
    {"a\nb", {"a\nb"}},
    {"a\\\nb", {"a\nb"}},
    {"\"\\\"\"", {"\""}},
    {"\"\\\\\"", {"\\"}},
    {"\"\\n\"", {"\\n"}},
    {"\"\\$ \\'\"", {"\\$ \\'"}},
    {"\"it's a\"", {"it's a"}},
    {"x\"y z\"'w'v", {"xy zwv"}},
    {"a a", {"a", "a"}},
    {"\"\"", {""}},
    {"caf\xc3\xa9 \xe2\x82\xac", {"caf\xc3\xa9", "\xe2\x82\xac"}},
};

TEST(ParseArgsTest, SplitsLikeAShell) {
  for (const auto& c : kSplits) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseArgs::parseShellArgs(c.text), c.words);
  }
}

struct ErrorCase {
  std::string_view text;
  std::string_view report;
};
// Positions are line:column from 1. An unclosed quote is reported just past the end, so the four
// characters "abc give 1:5, while a dangling backslash is reported where it stands. CR LF and LF
// CR each count as one line break, CR CR as two.
const ErrorCase kErrors[] = {
    {"\"abc", "Position 1:5, found \"\""},
    {"abc 'def", "Position 1:9, found \"\""},
    {"abc \\", "Position 1:5, found \"\\\\\""},
    {"abc\\", "Position 1:4, found \"\\\\\""},
    {"\\", "Position 1:1, found \"\\\\\""},
    {"\"abc\\", "Position 1:5, found \"\\\\\""},
    {"a 'b\\", "Position 1:6, found \"\""},  // a backslash inside apostrophes is ordinary
    {"x\n'ab", "Position 2:4, found \"\""},
    {"x\r\ny\n\r'ab", "Position 3:4, found \"\""},
    {"x\r\rz '", "Position 3:4, found \"\""},
    {"\xc3\xa9 'ab", "Position 1:6, found \"\""},  // columns count characters, not bytes
    {"ok 'a b' \"c", "Position 1:12, found \"\""},
};

TEST(ParseArgsTest, RejectsUnclosedQuotesAndDanglingBackslash) {
  for (const auto& c : kErrors) {
    SCOPED_TRACE(c.text);
    try {
      ParseArgs::parseShellArgs(c.text);
      ADD_FAILURE() << "no error";
    } catch (const InvalidArgument& e) {
      EXPECT_EQ(e.message(), "Failed to parse shell args: " + std::string(c.report));
      EXPECT_EQ(e.cause(), nullptr);
    }
  }
}

}  // namespace
}  // namespace vorn
