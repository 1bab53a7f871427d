// The quick reading of the header against the exact one: where it takes a text, the value tree
// is the same; where the exact reading would fail or needs its own positions, it declines.
#include <gtest/gtest.h>

#include <string>

#include "launcher/YamlEvents.hpp"
#include "launcher/YamlTree.hpp"
#include "shared/Error.hpp"

namespace vorn {
namespace {

std::string treeText(const std::shared_ptr<const YamlTree::Node>& root) {
  if (!root) return "<no document>";
  try {
    return json::dumpCompact(YamlTree::toJson(*root));
  } catch (const YamlTree::ConversionError& e) {
    return std::string("<") + e.what() + " at " + e.jsonPath() + ">";
  }
}

TEST(YamlEventsTest, TakesWhatTheExactReadingTakesToTheSameTree) {
  const char* const texts[] = {
      "",
      "# only a remark\n",
      "---\n",
      "null",
      "~",
      "a: 1\nb: [x, y]\nc: {d: e}\n",
      "a: true\nb: 12\nc:\nd: null\ne: 'null'\nf: ~\ng: Null\nh: NULL\ni: !!null x\nj: \"\"\n"
      "k: !!str ~\nl: [~, null, Null]\nm: {~: ~}\n",
      "x: !append [x, y]\ny: !append {a: 1}\nz: !append s\nw: !mine {q: 1}",
      "deps: !append\n  - a\n  - b\n",
      "a: 1\nb: 2\na: 3",
      "a: 1\n---\nb: 2\n--- [\n",
      "- [a, x]\n- [b, y]",
      "null: 1\n~: 2\n[a, b]: 3\n!!null k: 4\n? {p: q}\n: 5",
      "a:\nNull: 1\nb:\n~x: 2\nc:",
      "a: &x ~\nb: *x\nc: &y\n  k: v\nd: *y\ne: &z null\nf: *z",
      "key: &a\nNull: *a",
      "x:\n  a:\n~: 1\ny:\n  -\nNull: 2\nz:\n  b: {c: ~}\nd: 3",
      "k:\n- \n- ~\n-",
      "k: [a, ~, NULL, null, '~']",
      "\xEF\xBB\xBF"
      "a: ~\nb: null\nc: Null\nd:",
      "\xC3\xA9: \xC3\xA9x",
      "\"\\N\": \"a\\Nb\\_c\\Ld\\Pe\\u00C5\\N\"",
      "folded: >\n  one\n  two\n\nliteral: |-\n  a\n   b\nplain: multi\n  line\n",
      "'single ''quoted''': \"double \\\"quoted\\\" \\t\"\r\nwindows: lines\r\n",
      "a: &x [1, *x]",
      "a: &x {b: *x}",
      "vorn-jvm-version: system\nvorn-jvm-opts:\n  - -Xmx256m\n  - '-Dp=$HOME'\n",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const auto quick = YamlEvents::composeFirstDocument(text);
    ASSERT_TRUE(quick.has_value());
    EXPECT_EQ(treeText(*quick), treeText(YamlTree::composeFirstDocument(text)));
  }
}

TEST(YamlEventsTest, DeclinesWhatOnlyTheExactReadingAnswers) {
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  const std::string texts[] = {
      "a: [1",                 // a YAML error, whose text is the exact reader's
      "a: *nowhere",           // an alias without its anchor
      "%YAML 1.1\n---\na: 1",  // a directive
      "%TAG !e! tag:e,2000:\n---\na: !e!x 1",
      std::string("a: \0", 4),  // a NUL
      "\xFF\xFE"
      "a",  // a UTF-16 byte-order mark
      "a: \xFF",
      deep,
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_FALSE(YamlEvents::composeFirstDocument(text).has_value());
  }
}

}  // namespace
}  // namespace vorn
