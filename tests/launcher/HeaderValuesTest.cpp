#include <gtest/gtest.h>
#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/exceptions.h>

#include <string>

#include "launcher/HeaderValues.hpp"
#include "shared/Error.hpp"
#include "support/TempDir.hpp"

namespace vorn {
namespace {

using internal::Util::parseBuildHeaderValue;
using internal::Util::parseYaml0;
using json::Json;

// The header's value tree, as the header-map reader sees it.
Json tree(const std::string& text) {
  return parseYaml0("build header", text, json::jsonValue()).get();
}

// The default is a text that no header here contains, so a result of `<default>` shows that the
// key was not found.
Json value(const std::string& text, const std::string& key) {
  return parseBuildHeaderValue<Json>(text, key, Json("<default>"), json::jsonValue());
}

// The name passed to parseYaml0 shows up in failures as a path below the workspace root.
std::string headerPath() { return (BuildCtx::workspaceRoot() / "build header").string(); }

// Uses the header map codec, which refuses a scalar at the top. If the text parses after all, the
// test is marked as failed and a Failure with an empty message is returned, so callers can go on
// comparing.
result::Failure failureOf(const std::string& text) {
  auto r = parseYaml0("build header", text, internal::Util::headerMapCodec());
  if (r.isSuccess()) {
    ADD_FAILURE() << "parsed: " << text;
    return result::Failure{""};
  }
  return *r.failure();
}

// Holds only texts that must parse; `expected` is compared with the whole tree, so an extra or
// lost entry fails too.
struct TreeCase {
  const char* name;
  std::string text;
  Json expected;
};

// Scalars stay text, so `true` and `12` become strings. `!append` wraps a sequence or mapping in
// an object with the single key `$vornAppend`, but on a scalar it has no effect, and neither does
// the unknown tag `!mine`. A key that is a sequence becomes its JSON text, `["a","b"]`. Reading
// stops after the first document, so the broken `--- [` later on does no harm.
TEST(HeaderValuesTest, BuildsTheValueTree) {
  // Only an empty value, plain `null` and a value tagged `!!null` become null; `~`, `Null` and
  // `NULL` stay text, although yaml-cpp by itself counts them as null too. Several cases put an
  // empty value right before a key such as `Null` or `~`, where the null of the value could be
  // confused with the word that follows it.
  const TreeCase cases[] = {
      {"empty", "", Json::object()},
      {"blank lines", "\n\n  \n", Json::object()},
      {"comments only", "# one\n# two\n", Json::object()},
      {"plain null root", "null", Json::object()},
      {"document marker only", "---\n", Json::object()},
      {"json-schema scalars",
       "a: true\nb: 12\nc:\nd: null\ne: 'null'\nf: ~\ng: Null\nh: NULL\ni: !!null x\nj: \"\"\n"
       "k: !!str ~\nl: [~, null, Null]\nm: {~: ~}\n",
       Json::parse(R"({"a":"true","b":"12","c":null,"d":null,"e":"null","f":"~","g":"Null",)"
                   R"("h":"NULL","i":null,"j":"","k":"~","l":["~",null,"Null"],"m":{"~":"~"}})")},
      {"append wrapper", "x: !append [x, y]\ny: !append {a: 1}\nz: !append s\nw: !mine {q: 1}",
       Json::parse(R"({"x":{"$vornAppend":["x","y"]},"y":{"$vornAppend":{"a":"1"}},"z":"s",)"
                   R"("w":{"q":"1"}})")},
      {"block append", "deps: !append\n  - a\n  - b\n",
       Json::parse(R"({"deps":{"$vornAppend":["a","b"]}})")},
      {"duplicate key keeps the later value", "a: 1\nb: 2\na: 3",
       Json::parse(R"({"a":"3","b":"2"})")},
      {"only the first document", "a: 1\n---\nb: 2\n--- [\n", Json::parse(R"({"a":"1"})")},
      {"list of pairs", "- [a, x]\n- [b, y]", Json::parse(R"([["a","x"],["b","y"]])")},
      {"key texts", "null: 1\n~: 2\n[a, b]: 3\n!!null k: 4",
       Json::parse(R"({"null":"1","~":"2","[\"a\",\"b\"]":"3","k":"4"})")},
      {"empty value before a Null key", "a:\nNull: 1\nb:\n~x: 2\nc:",
       Json::parse(R"({"a":null,"Null":"1","b":null,"~x":"2","c":null})")},
      {"anchored words", "a: &x ~\nb: *x\nc: &y\n  k: v\nd: *y\ne: &z null\nf: *z",
       Json::parse(R"({"a":"~","b":"~","c":{"k":"v"},"d":{"k":"v"},"e":null,"f":null})")},
      {"empty anchored value before a Null key", "key: &a\nNull: *a",
       Json::parse(R"({"key":null,"Null":null})")},
      {"empty value closing a nested block before a null-word key",
       "x:\n  a:\n~: 1\ny:\n  -\nNull: 2\nz:\n  b: {c: ~}\nd: 3",
       Json::parse(R"({"x":{"a":null},"~":"1","y":[null],"Null":"2","z":{"b":{"c":"~"}},)"
                   R"("d":"3"})")},
      {"empty sequence items", "k:\n- \n- ~\n-", Json::parse(R"({"k":[null,"~",null]})")},
      {"flow items", "k: [a, ~, NULL, null, '~']",
       Json::parse(R"({"k":["a","~","NULL",null,"~"]})")},
      {"byte-order mark before null words",
       "\xEF\xBB\xBF"
       "a: ~\nb: null\nc: Null\nd:",
       Json::parse(R"({"a":"~","b":null,"c":"Null","d":null})")},
      {"unicode", "\xC3\xA9: \xC3\xA9x", Json::parse("{\"\xC3\xA9\":\"\xC3\xA9x\"}")},
      {"escapes of line and blank characters", "\"\\N\": \"a\\Nb\\_c\\Ld\\Pe\\u00C5\\N\"",
       Json::parse(R"({"\u0085":"a\u0085b\u00a0c\u2028d\u2029e\u00c5\u0085"})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tree(c.text), c.expected);
  }
}

// Keys are case-sensitive, a sequence of pairs serves as a mapping, and a key that exists only in
// the second document counts as absent.
TEST(HeaderValuesTest, HeaderMapLookups) {
  EXPECT_EQ(value("", "a"), Json("<default>"));
  EXPECT_EQ(value("# c", "a"), Json("<default>"));
  EXPECT_EQ(value("a: 1\nA: 2", "A"), Json("2"));
  EXPECT_EQ(value("a: 1", "b"), Json("<default>"));
  EXPECT_EQ(value("- [a, x]\n- [b, y]", "b"), Json("y"));
  EXPECT_EQ(value("a: 1\n---\nb: 2", "b"), Json("<default>"));
}

// The second round meets texts that were already read, so a result kept from another header would
// show: `b` in `a: 3` must give the default, not the 2 of the header before it. The failing text
// comes last, so round two also proves that an error leaves nothing behind.
TEST(HeaderValuesTest, EachTextIsReadForItselfWhenHeadersAlternate) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(value("a: 1\nb: 2", "a"), Json("1"));
    EXPECT_EQ(value("a: 1\nb: 2", "b"), Json("2"));
    EXPECT_EQ(value("a: 3", "a"), Json("3"));
    EXPECT_EQ(value("a: 3", "b"), Json("<default>"));
    EXPECT_THROW(value("a: [1", "a"), VornException);
  }
}

// `located` tells whether the failure carries the header's path; if not, the index is -1 and the
// path is part of the message instead.
struct FailureCase {
  const char* name;
  std::string text;
  std::string error;
  bool located;
  int index;
};

TEST(HeaderValuesTest, FailuresPointIntoTheHeader) {
  const std::string hp = headerPath();
  // Indexes are zero-based and count characters, not bytes: `é: [1` has six bytes but its end is
  // index 5, and a byte-order mark adds one. Lines and columns inside messages are 1-based: in `a:
  // b: c` the second colon has offset 4 and is reported at column 5. On the later line with a NUL,
  // two accented letters, a colon, a blank and `c` come first, which gives column 6.
  const FailureCase cases[] = {
      {"tilde at the top", "~",
       "Failed de-serializing config key $: expected dictionary, got string", true, 0},
      {"letter at the top", "x",
       "Failed de-serializing config key $: expected dictionary, got string", true, 0},
      {"sequence of scalars", "- a\n- b",
       "Failed de-serializing config key $[0]: expected sequence of two, got string", true, 2},
      {"unclosed flow sequence", "a: [1", "end of sequence flow not found", true, 5},
      {"offsets count characters", "\xC3\xA9: [1", "end of sequence flow not found", true, 5},
      {"a byte-order mark counts as one character",
       "\xEF\xBB\xBF"
       "a: [1",
       "end of sequence flow not found", true, 6},
      {"scanner error", "a: b: c",
       hp + " Failed de-serializing config key $ yaml-cpp: error at line 1, column 5: illegal map "
            "value",
       false, -1},
      {"undefined alias", "a: *nope",
       hp + " Failed de-serializing config key $ yaml-cpp: error at line 1, column 4: the "
            "referenced anchor is not defined",
       false, -1},
      // Text that yaml-cpp would decode as another encoding, or read into a value with its
      // NUL: refused as a strict YAML reader refuses it, at the character's line and column.
      {"NUL inside a value", std::string("key: ab\0N", 9),
       hp + " Failed de-serializing config key $ yaml-cpp: error at line 1, column 8: a NUL "
            "character is not allowed in YAML",
       false, -1},
      {"NUL on a later line", std::string("a: b\n\xC3\xA9\xC3\xA9: c\0", 13),
       hp + " Failed de-serializing config key $ yaml-cpp: error at line 2, column 6: a NUL "
            "character is not allowed in YAML",
       false, -1},
      {"first bytes of UTF-32", std::string("\x02\0\0\0", 4),
       hp + " Failed de-serializing config key $ yaml-cpp: error at line 1, column 2: a NUL "
            "character is not allowed in YAML",
       false, -1},
      {"UTF-16 byte-order mark",
       "\xFF\xFE"
       "a: b",
       hp + " Failed de-serializing config key $ yaml-cpp: error at line 1, column 1: a UTF-16 "
            "or UTF-32 byte-order mark is not allowed: the header is read as UTF-8",
       false, -1},
      {"alias to an enclosing node", "a: &x [1, *x]",
       hp +
           " Failed de-serializing config key $['a'][1] An alias refers to a node that contains it",
       false, -1},
      {"alias to an enclosing mapping", "a: &m\n  b: *m",
       hp + " Failed de-serializing config key $['a']['b'] An alias refers to a node that contains "
            "it",
       false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const result::Failure f = failureOf(c.text);
    EXPECT_EQ(f.error, c.error);
    // Unlocated failures must have no path at all, not an empty one.
    EXPECT_EQ(f.path, c.located ? std::optional<std::filesystem::path>(hp) : std::nullopt);
    EXPECT_EQ(f.index, c.index);
    EXPECT_TRUE(f.exception.empty());
    EXPECT_EQ(f.tickerPrefix, "");
    EXPECT_EQ(f.next, nullptr);
  }
}

// yaml-cpp puts a position on every error it raises from the text; a parser-stage error (or
// too deep a nesting) without one still names the header, with the error's whole text.
TEST(HeaderValuesTest, AParserErrorWithoutAPositionNamesTheHeaderFile) {
  const std::filesystem::path hp = "/ws/build.vorn.yaml";
  const YAML::ParserException unplaced(YAML::Mark::null_mark(), YAML::ErrorMsg::END_OF_MAP);
  const YAML::DeepRecursion deep(2000, YAML::Mark::null_mark(), "nesting past 2000");
  const std::pair<const YAML::ParserException*, std::string> cases[] = {
      {&unplaced, "Failed parsing build header in /ws/build.vorn.yaml: end of map not found"},
      {&deep, "Failed parsing build header in /ws/build.vorn.yaml: nesting past 2000"},
  };
  for (const auto& [error, text] : cases) {
    SCOPED_TRACE(text);
    const result::Failure f = internal::Util::detail::fromYamlError(*error, hp, "a: {b: [1");
    EXPECT_EQ(f.error, text);
    EXPECT_EQ(f.path, std::nullopt);
    EXPECT_EQ(f.index, -1);
  }
  // The same errors with a position point into the text.
  YAML::Mark at;
  at.pos = 7;
  const result::Failure placed = internal::Util::detail::fromYamlError(
      YAML::ParserException(at, YAML::ErrorMsg::END_OF_MAP), hp, "a: {b: [1");
  EXPECT_EQ(placed.error, "end of map not found");
  EXPECT_EQ(placed.path, std::optional<std::filesystem::path>(hp));
  EXPECT_EQ(placed.index, 7);
}

// The index points at the rejected node: the `1` after `a: ` has offset 3. Only the first mismatch
// is reported, although `[y]` would not fit a list of texts either.
TEST(HeaderValuesTest, RejectionsInsideTheTreeCarryTheNodePosition) {
  const std::string text = "a: 1\nb:\n  - x\n  - [y]\n";
  const auto listOfText = json::map<std::vector<std::pair<std::string, std::vector<std::string>>>>(
      json::list(json::text()));
  auto r = parseYaml0("build header", text, listOfText);
  ASSERT_TRUE(r.isFailure());
  EXPECT_EQ(r.failure()->error,
            "Failed de-serializing config key $['a']: expected sequence, got string");
  EXPECT_EQ(r.failure()->index, 3);
  const auto mapOfList = json::map<std::vector<std::pair<std::string, std::string>>>(json::text());
  auto r2 = parseYaml0("build header", "b:\n  - x\n", mapOfList);
  ASSERT_TRUE(r2.isFailure());
  EXPECT_EQ(r2.failure()->error,
            "Failed de-serializing config key $['b']: expected string, got sequence");
  // A block sequence is placed at its first dash: `b:` and the line end take offsets 0 to 2, two
  // blanks 3 and 4, so the dash is at 5.
  EXPECT_EQ(r2.failure()->index, 5);
}

// The thrown message is the Failure's own message behind a fixed prefix; the index from the
// Failure does not appear in it.
TEST(HeaderValuesTest, MalformedHeadersRaiseVornException) {
  const std::pair<std::string, std::string> cases[] = {
      {"~",
       "Failed parsing build header: Failed de-serializing config key $: expected "
       "dictionary, got string"},
      {"a: [1", "Failed parsing build header: end of sequence flow not found"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    try {
      value(text, "a");
      ADD_FAILURE() << "no error";
    } catch (const VornException& e) {
      EXPECT_EQ(e.message().value_or(""), message);
    }
  }
}

// Here the header parses and only the requested value has the wrong shape, which is a different
// error type from a malformed header. The path is `$`, not `$['a']`, because the value is read as
// a root of its own.
TEST(HeaderValuesTest, WrongShapeOfAValueRaisesTheTracedReadError) {
  try {
    parseBuildHeaderValue<std::string>("a: [x]", "a", "", json::text());
    ADD_FAILURE() << "no error";
  } catch (const VornException&) {
    ADD_FAILURE() << "must not be a VornException";
  } catch (const json::JsonReadError& e) {
    EXPECT_EQ(e.path(), "$");
  }
}

TEST(HeaderValuesTest, HostileHeadersEndInAKnownOutcome) {
  // Depth 3 gives `a: [[[]]]`.
  auto nested = [](int depth) {
    return "a: " + std::string(static_cast<size_t>(depth), '[') +
           std::string(static_cast<size_t>(depth), ']');
  };
  // Each further level holds ten aliases to the one before, so fully expanded a8 alone would have
  // 10^9 scalars.
  std::string laughs = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 9; ++i) {
    const std::string p = "a" + std::to_string(i - 1);
    laughs += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [*" + p + ", *" + p + ", *" +
              p + ", *" + p + ", *" + p + ", *" + p + ", *" + p + ", *" + p + ", *" + p + ", *" +
              p + "]\n";
  }
  const std::string hp = headerPath();
  // The limit counts the root, sequences and scalars, but not keys. The root and a0 to a3 make 1 +
  // 11 + 111 + 1111 + 11111 = 12345 values. Within a4, the element at [7][8][8][8][9] is value
  // 87656, so it is number 100001 in total and the first one over the limit.
  EXPECT_EQ(failureOf(laughs).error,
            hp + " Failed de-serializing config key $['a4'][7][8][8][8][9] The build header "
                 "expands to more than 100000 values");
  const result::Failure deep = failureOf(nested(100000));
  EXPECT_EQ(deep.error, "YAML nesting too deep");
  EXPECT_EQ(deep.path, std::optional<std::filesystem::path>(hp));
  // Within the parser's limit, deep nesting either reads or fails cleanly.
  for (int depth : {10, 400, 1500}) {
    SCOPED_TRACE(depth);
    // Either outcome is accepted, but the call must return without throwing and a failure must
    // have a message.
    auto r = parseYaml0("build header", nested(depth), internal::Util::headerMapCodec());
    if (r.isFailure()) {
      EXPECT_FALSE(r.failure()->error.empty());
    }
  }
  // Many keys, one of them repeated at the end: every entry is found and the later value wins.
  std::string manyKeys;
  for (int i = 0; i < 40000; ++i)
    manyKeys += "k" + std::to_string(i) + ": v" + std::to_string(i) + "\n";
  manyKeys += "k0: last\n";
  EXPECT_EQ(value(manyKeys, "k0"), Json("last"));
  EXPECT_EQ(value(manyKeys, "k39999"), Json("v39999"));
  const std::string longValue(4 << 20, 'x');
  EXPECT_EQ(value("a: " + longValue, "a"), Json(longValue));
  // The outcome of these texts is left open on purpose. The strings with NULs need explicit
  // lengths, or they would be cut at the first NUL.
  for (const std::string& text :
       {std::string("a: x\0y\n", 7), std::string("\0\0\0", 3), std::string("a: \xFF\xFE\n"),
        std::string("\xFF\xFE"
                    "a: 1"),
        std::string(5000, '{'), std::string(5000, '-') + " x"}) {
    auto r = parseYaml0("build header", text, internal::Util::headerMapCodec());
    if (r.isFailure()) {
      EXPECT_FALSE(r.failure()->error.empty());
    }
  }
}

struct BooleanCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;
  bool expected;
};

// The first name in the list whose file exists decides alone: a build.vorn.yaml without the key
// gives false even when build.vorn sets it to true. A missing file, a missing key and a null value
// all mean false, and `TRUE` is accepted like `true`.
TEST(HeaderValuesTest, ReadsABooleanFromTheFirstRootFile) {
  const std::string key = "vorn-separate-bsp-output-dir";
  const BooleanCase cases[] = {
      {"no root file", {}, false},
      {"TRUE in build.vorn.yaml", {{"build.vorn.yaml", key + ": TRUE\n"}}, true},
      {"false", {{"build.vorn.yaml", key + ": false\n"}}, false},
      {"missing key", {{"build.vorn.yaml", "other: true\n"}}, false},
      {"null value", {{"build.vorn.yaml", key + ":\n"}}, false},
      {"header of build.vorn", {{"build.vorn", "//| " + key + ": true\nobject x\n"}}, true},
      {"yaml file wins",
       {{"build.vorn.yaml", "other: 1\n"}, {"build.vorn", "//| " + key + ": true\n"}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    for (const auto& [name, content] : c.files) dir.write(name, content);
    EXPECT_EQ(internal::Util::readBooleanFromBuildHeader(AbsolutePath(dir.path()), key,
                                                         {"build.vorn.yaml", "build.vorn"}),
              c.expected);
  }
}

TEST(HeaderValuesTest, BooleanErrorsPassThrough) {
  testing::TempDir dir;
  const AbsolutePath ws(dir.path());
  const std::vector<std::string> names = {"build.vorn.yaml", "build.vorn"};
  // `yes` is no boolean here; it stays text and is refused with the path of the value itself.
  dir.write("build.vorn.yaml", "flag: yes\n");
  try {
    internal::Util::readBooleanFromBuildHeader(ws, "flag", names);
    ADD_FAILURE() << "no error";
  } catch (const json::JsonReadError& e) {
    EXPECT_EQ(std::string(e.what()), "expected boolean, got string \"yes\" at $");
  }
  // As long as the YAML file exists it is the one consulted, so it has to go before build.vorn can
  // be tested.
  std::filesystem::remove(dir.path() / "build.vorn.yaml");
  dir.write("build.vorn", "//| flag: true\n\n//| more: 1\n");
  try {
    internal::Util::readBooleanFromBuildHeader(ws, "flag", names);
    ADD_FAILURE() << "no error";
  } catch (const VornException& e) {
    EXPECT_EQ(std::string(e.what()),
              "[error] build.vorn:3:1\n//| more: 1\n^\n"
              "YAML header comments can only occur at the start of the file\n");
  }
  // A name with a slash is refused outright; treating it as a missing file would silently give
  // false.
  EXPECT_THROW(internal::Util::readBooleanFromBuildHeader(ws, "flag", {"a/b"}), InvalidArgument);
}

}  // namespace
}  // namespace vorn
