/*
 * Tests the JSON forms of the shared types: stack frames, exception records, severities, paths,
 * URIs, bytes, process results and patterns. The tests compare encoded values with exact text,
 * read texts back, and check the full error of refused ones, which ends in the path to the fault.
 * Key order and spelling in the expected texts are therefore part of what is fixed here. The last
 * test reads command tokens and not JSON, resolving them against a root.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "JsonTestSupport.hpp"
#include "shared/JsonFormatters.hpp"
#include "shared/MappedRoots.hpp"
#include "shared/OneOrMore.hpp"
#include "shared/PathTokensReader.hpp"

namespace vorn {
namespace {

using json::Codec;
using json::JsonReadError;

using json::testing::readError;

TEST(StackFrameFormatTest, WritesAllFourKeysInOrder) {
  const auto& c = JsonFormatters::stackTraceRW();
  // The file name is written as a list with one element, or as an empty list when it is absent,
  // and not as a bare string or null.
  EXPECT_EQ(
      c.encode(StackFrame{"a.B", "run", "B.scala", 12}),
      R"({"declaringClass":"a.B","methodName":"run","fileName":["B.scala"],"lineNumber":12})");
  EXPECT_EQ(c.encode(StackFrame{"a.B", "run", std::nullopt, -2}),
            R"({"declaringClass":"a.B","methodName":"run","fileName":[],"lineNumber":-2})");
}

TEST(StackFrameFormatTest, ReadsLeniently) {
  const auto& c = JsonFormatters::stackTraceRW();
  struct Case {
    std::string fileAndLine;
    std::optional<std::string> fileName;
    int32_t line;
  };
  // Of several file names the first is used. Line numbers are cut towards zero, so -12.9 gives
  // -12, and values outside 32 bits stop at the nearest limit: 1e12 gives 2147483647. Unknown keys
  // are ignored. The lowest value is written as -2147483647 - 1 because 2147483648 does not fit an
  // int before the minus is applied.
  const Case cases[] = {
      {R"("fileName":[],"lineNumber":-2)", std::nullopt, -2},
      {R"("fileName":["F.java","G.java"],"lineNumber":12.9)", "F.java", 12},
      {R"("fileName":["F.java"],"lineNumber":-12.9)", "F.java", -12},
      {R"("fileName":[],"lineNumber":1e12)", std::nullopt, 2147483647},
      {R"("fileName":[],"lineNumber":-99999999999)", std::nullopt, -2147483647 - 1},
      {R"("fileName":[],"lineNumber":18446744073709551615)", std::nullopt, 2147483647},
      {R"("fileName":[],"lineNumber":3,"extra":{"x":1})", std::nullopt, 3},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.fileAndLine);
    // The class and method are fixed here, so a case gives just the part that varies.
    const auto f = c.decode(R"({"declaringClass":"C","methodName":"m",)" + k.fileAndLine + "}");
    EXPECT_EQ(f, (StackFrame{"C", "m", k.fileName, k.line}));
  }
}

TEST(StackFrameFormatTest, RefusesBadFrames) {
  const auto& c = JsonFormatters::stackTraceRW();
  struct Case {
    std::string text;
    std::string error;
  };
  // The second case lacks both declaringClass and fileName, yet just the first is named. The line
  // number is lenient about size and fractions but not about type: a number in quotes is refused.
  const Case cases[] = {
      {R"("frame")", "expected dictionary, got string at $"},
      {R"({"methodName":"m","lineNumber":1})", "missing keys in dictionary: declaringClass at $"},
      {R"({"declaringClass":"C","methodName":"m","lineNumber":1})",
       "missing keys in dictionary: fileName at $"},
      {R"({"declaringClass":"C","methodName":"m","fileName":[]})",
       "missing keys in dictionary: lineNumber at $"},
      {R"({"declaringClass":1,"methodName":"m","fileName":[],"lineNumber":1})",
       "expected string, got number at $['declaringClass']"},
      {R"({"declaringClass":"C","methodName":"m","fileName":"F","lineNumber":1})",
       "expected sequence, got string at $['fileName']"},
      {R"({"declaringClass":"C","methodName":"m","fileName":[3],"lineNumber":1})",
       "expected string, got number at $['fileName'][0]"},
      {R"({"declaringClass":"C","methodName":"m","fileName":[],"lineNumber":"1"})",
       "expected number, got string at $['lineNumber']"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    EXPECT_EQ(readError(c, k.text), k.error);
  }
}

TEST(ExceptionInfoFormatTest, GoldenTextAndAbsentMessage) {
  const auto& c = JsonFormatters::Default::resultFailureExceptionInfoRw();
  using Info = Result<>::Failure::ExceptionInfo;
  const Info info{"vorn::IllegalState", std::nullopt, {StackFrame{"C", "m", "F.scala", 3}}};
  // One text serves both directions. The absent message must be written as null, not left out.
  const std::string text =
      R"({"clsName":"vorn::IllegalState","msg":null,"stack":[{"declaringClass":"C",)"
      R"("methodName":"m","fileName":["F.scala"],"lineNumber":3}]})";
  EXPECT_EQ(c.encode(info), text);
  EXPECT_EQ(c.decode(text), info);
  EXPECT_EQ(c.decode(R"({"x":1,"clsName":"E","msg":"boom","stack":[]})"), (Info{"E", "boom", {}}));
  // The stack key is required, even though its list may be empty.
  EXPECT_EQ(readError(c, R"({"clsName":"E","msg":"boom"})"),
            "missing keys in dictionary: stack at $");
  // The path leads through the list to the frame at fault, as the record codec hands each element
  // to the frame codec.
  EXPECT_EQ(readError(c, R"({"clsName":"E","msg":"boom","stack":[{"methodName":"m"}]})"),
            "missing keys in dictionary: declaringClass at $['stack'][0]");
  EXPECT_EQ(json::optional(c).decode("null"), std::nullopt);
  EXPECT_EQ(json::optional(c).encode(std::nullopt), "null");
}

TEST(SeverityFormatTest, LowerCaseTextsOnly) {
  const auto& c = JsonFormatters::Default::severityRW();
  EXPECT_EQ(c.encode(Severity::Error), R"("error")");
  EXPECT_EQ(c.encode(Severity::Warn), R"("warn")");
  EXPECT_EQ(c.encode(Severity::Info), R"("info")");
  EXPECT_EQ(c.decode(R"("warn")"), Severity::Warn);
  // Matching is exact: neither a capital letter nor the longer word is accepted.
  EXPECT_EQ(readError(c, R"("Error")"), "invalid severity: Error at $");
  EXPECT_EQ(readError(c, R"("warning")"), "invalid severity: warning at $");
  EXPECT_EQ(readError(c, "null"), "expected string, got null at $");
  // The display name starts with a capital, so it cannot stand in for the JSON text.
  EXPECT_EQ(toString(Severity::Warn), "Warn");
}

TEST(OneOrMoreTest, ReadsOneOrManyWritesArray) {
  const auto c = OneOrMore<std::string>::rw(json::text());
  // A bare element reads as a list of one, but writing gives an array, so the text "a" comes back
  // as ["a"].
  EXPECT_EQ(c.decode(R"("a")"), OneOrMore<std::string>{{"a"}});
  EXPECT_EQ(c.decode("[]"), OneOrMore<std::string>{});
  EXPECT_EQ(c.decode(R"(["a","b"])"), (OneOrMore<std::string>{{"a", "b"}}));
  EXPECT_EQ(c.encode(OneOrMore<std::string>{{"a"}}), R"(["a"])");
  EXPECT_EQ(c.encode(OneOrMore<std::string>{}), "[]");
  EXPECT_EQ(readError(c, R"(["a",{}])"), "expected string, got dictionary at $[1]");
  // Input that is not an array goes to the element codec, so the error asks for a string and not
  // for a sequence.
  EXPECT_EQ(readError(c, R"({})"), "expected string, got dictionary at $");
  EXPECT_EQ((OneOrMore<std::string>{{"a", "b"}}.toString()), "OneOrMore(List(a,b))");
}

TEST(PathFormatTest, AbsoluteTextsOnly) {
  const auto& c = JsonFormatters::pathReadWrite();
  EXPECT_EQ(c.encode(AbsolutePath("/w/a b/é")), R"("/w/a b/é")");
  // Dot segments are resolved on reading: x is removed by the .. after it, which leaves /w/a.
  EXPECT_EQ(c.decode(R"("/w/./x/../a")"), AbsolutePath("/w/a"));
  EXPECT_EQ(readError(c, R"("build.vorn")"), "Path is not absolute: build.vorn at $");
  // Going above the root is an error and is not cut off at the root. The first .. removes a, and
  // the second has nothing left to remove.
  EXPECT_EQ(readError(c, R"("/a/../../etc")"), "Path climbs above the root: /a/../../etc at $");
  EXPECT_EQ(readError(c, R"("/tmp/x\u0000/y")"),
            "Path holds a NUL character: /tmp/x\\u0000/y at $");
  EXPECT_EQ(readError(c, "null"), "expected string, got null at $");
  EXPECT_EQ(readError(c, "[]"), "expected string, got sequence at $");
}

TEST(PathFormatTest, KnownRootsAreAbbreviated) {
  // The root must be registered before the codec is used, as both directions look it up:
  // /work/ws/out/x is written with $WS and read back to the full path.
  MappedRoots::Scoped roots({{"WS", AbsolutePath("/work/ws")}});
  const auto& c = JsonFormatters::pathReadWrite();
  EXPECT_EQ(c.encode(AbsolutePath("/work/ws/out/x")), R"("$WS/out/x")");
  EXPECT_EQ(c.decode(R"("$WS/out/x")"), AbsolutePath("/work/ws/out/x"));
  // An unknown name is not expanded, so the text counts as an ordinary path and fails for not
  // being absolute.
  EXPECT_EQ(readError(c, R"("$NOPE/x")"), "Path is not absolute: $NOPE/x at $");
}

TEST(RelPathFormatTest, LevelsUpThenSegments) {
  const auto& c = JsonFormatters::relPathRW();
  // The number gives the .. steps, which are written before the segments.
  EXPECT_EQ(c.encode(RelPath{2, {"a", "b"}}), R"("../../a/b")");
  // No steps and no segments give the empty text, not a dot.
  EXPECT_EQ(c.encode(RelPath{}), R"("")");
  struct Case {
    std::string text;
    RelPath value;
  };
  // A .. removes the segment before it, or adds a level up if there is none. In ../a/../../b the
  // first gives level 1, the second removes a, the third gives level 2, and b remains. Single
  // dots, doubled slashes and a trailing slash add nothing.
  const Case cases[] = {
      {R"("")", {}},
      {R"("a/./b/../c")", {0, {"a", "c"}}},
      {R"("../a/../../b")", {2, {"b"}}},
      {R"("a//b/")", {0, {"a", "b"}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    EXPECT_EQ(c.decode(k.text), k.value);
  }
  EXPECT_EQ(readError(c, R"("/a")"), "Path is not relative: /a at $");

  const auto& sub = JsonFormatters::Default::subPathRW();
  EXPECT_EQ(sub.encode(SubPath{{"a", "b"}}), R"("a/b")");
  EXPECT_EQ(sub.decode(R"("a/../b")"), SubPath{{"b"}});
  // A sub-path cannot hold levels up, so a .. with nothing left to remove is an error. Here the
  // first one removes a and the second fails.
  EXPECT_EQ(readError(sub, R"("a/../../b")"), "Sub-path goes above its base: a/../../b at $");
  EXPECT_EQ(readError(sub, R"("/b")"), "Path is not relative: /b at $");
}

TEST(FileFormatsTest, UrisAndFileTexts) {
  const auto& nio = JsonFormatters::nioPathRW();
  // Blanks, percent signs and bytes beyond ASCII are escaped. The letter é is the two bytes C3 A9
  // in UTF-8, so it becomes %C3%A9.
  EXPECT_EQ(nio.encode("/no/such/a b%é"), R"("file:///no/such/a%20b%25%C3%A9")");
  EXPECT_EQ(nio.decode(R"("file:///no/such/a%20b%25%C3%A9")"), "/no/such/a b%é");
  // One slash after the scheme reads like three, and the trailing slash is dropped.
  EXPECT_EQ(nio.decode(R"("file:/x/y/")"), "/x/y");
  EXPECT_EQ(nio.encode("/"), R"("file:///")");
  // "." and ".." segments stay as written both ways, so every path read writes back to itself.
  for (const char* uri : {"file:/.", "file:///a/./b", "file:///a/../b", "file:///%2E/x/.."}) {
    SCOPED_TRACE(uri);
    // The URI is put into quotes as JSON text first, because decode takes JSON and not the bare
    // string.
    const auto path = nio.decode(json::dumpCompact(json::Json(uri)));
    // Paths are compared instead of texts, as a URI may be written back in another form, such as
    // with three slashes where one was read.
    EXPECT_EQ(nio.decode(nio.encode(path)), path);
  }
  EXPECT_EQ(nio.encode("/a/./b/.."), R"("file:///a/./b/..")");
  // A relative path is made absolute against the current directory on writing, so the round trip
  // does not give back rel/x.
  const auto rel = nio.decode(nio.encode("rel/x"));
  EXPECT_EQ(rel, std::filesystem::current_path() / "rel/x");
  struct Case {
    std::string text;
    std::string error;
  };
  // The scheme, the authority, the characters, the escapes and the parts after the path are
  // checked. %00 is well formed as an escape, so it is refused for the character it stands for.
  const Case cases[] = {
      {R"("/x")", "URI is not absolute: /x at $"},
      {R"("http://h/x")", "URI scheme is not \"file\": http://h/x at $"},
      {R"("file://host/x")", "URI has an authority component: file://host/x at $"},
      {R"("file:///a b")", "Illegal character in URI: file:///a b at $"},
      {R"("file:///a%2")", "Malformed escape in URI: file:///a%2 at $"},
      {R"("file:///a?q")", "URI has a query or fragment component: file:///a?q at $"},
      {R"("file:///a%00b")", "URI path holds a NUL character: file:///a%00b at $"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    EXPECT_EQ(readError(nio, k.text), k.error);
  }

  // Unlike pathReadWrite, fileRW takes relative text and keeps dot segments. It merges doubled
  // slashes and drops the trailing one, but the root stays "/".
  const auto& file = JsonFormatters::Default::fileRW();
  EXPECT_EQ(file.decode(R"("a//b/./c/")"), "a/b/./c");
  EXPECT_EQ(file.encode("/x//y"), R"("/x/y")");
  EXPECT_EQ(file.encode("/"), R"("/")");
}

TEST(BytesFormatTest, Base64OnOneLine) {
  const auto& c = JsonFormatters::bytesReadWrite();
  struct Case {
    std::vector<uint8_t> bytes;
    std::string text;
  };
  // The byte 0xFF splits into the bits 111111 and 11, filled up to 110000, which give / and w plus
  // two padding signs. The second and third cases need + and /, where the URL-safe alphabet would
  // use - and _.
  const Case cases[] = {
      {{}, R"("")"},
      {{0xFF}, R"("/w==")"},
      {{0xFB, 0xFF}, R"("+/8=")"},
      {{'a', 'b', 'c'}, R"("YWJj")"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    EXPECT_EQ(c.encode(Bytes{k.bytes}), k.text);
    EXPECT_EQ(c.decode(k.text), Bytes{k.bytes});
  }
  EXPECT_EQ(c.decode(R"("/w")"), Bytes{{0xFF}});  // padding may be left out
  // A line break inside the text is refused and not skipped; the message gives the character in
  // hex.
  EXPECT_EQ(readError(c, R"("YW\nJj")"), "Illegal base64 character 0a at $");
  EXPECT_EQ(readError(c, R"("YW-j")"), "Illegal base64 character 2d at $");
  // One character carries six bits, too few for a byte.
  EXPECT_EQ(readError(c, R"("Y")"), "Last unit does not have enough valid bits at $");
  // Two characters need two padding signs or none, so a single = followed by a letter is refused.
  EXPECT_EQ(readError(c, R"("/w=A")"), "Input byte array has incorrect ending byte at 2 at $");
}

TEST(ProcessResultFormatTest, ChunksAreTaggedByStream) {
  const auto& c = JsonFormatters::crFormat();
  const ProcessResult r{{"ls", "-l"},
                        3,
                        {{ProcessResult::Stream::Stdout, Bytes{{'o', 'k'}}},
                         {ProcessResult::Stream::Stderr, Bytes{{'e'}}}}};
  // A chunk is written as a pair of stream number and base64 data, 0 for standard output and 1 for
  // standard error, so "b2s=" is ok and "ZQ==" is e. The list keeps the order of the chunks across
  // both streams.
  const std::string text =
      R"({"command":["ls","-l"],"exitCode":3,"chunks":[[0,"b2s="],[1,"ZQ=="]]})";
  EXPECT_EQ(c.encode(r), text);
  EXPECT_EQ(c.decode(text), r);
  EXPECT_EQ(readError(c, R"({"command":[],"chunks":[]})"),
            "missing keys in dictionary: exitCode at $");
  // The stream number is read as a failure-or-value marker, which is why a 2 is reported in those
  // words.
  EXPECT_EQ(readError(c, R"({"command":[],"exitCode":0,"chunks":[[2,""]]})"),
            "expected 0 or 1 in failure-or-value, got 2 at $['chunks'][0][0]");
}

TEST(RegexFormatTest, SourceTextKept) {
  const auto& c = JsonFormatters::regexReadWrite();
  EXPECT_EQ(c.encode(Pattern("a+b")), R"("a+b")");
  // Comparing texts would not show that the pattern was compiled, so a match is tried as well.
  EXPECT_TRUE(std::regex_match("aab", c.decode(R"("a+b")").regex()));
  // Just the start is compared, since the rest of the message may depend on the regex library.
  EXPECT_TRUE(readError(c, R"("a(")").starts_with("Invalid regular expression 'a(': "));
}

// std::regex reads back-reference numbers and counts without an overflow check, so patterns
// from outside with those are refused before compiling.
TEST(RegexFormatTest, RefusesBackReferencesAndHugeCounts) {
  const auto& c = JsonFormatters::regexReadWrite();
  // A reference number of forty digits is far beyond what an int can hold.
  const std::string longRef = "(a)\\" + std::string(40, '9');
  struct Case {
    std::string source;
    std::string why;
  };
  // The named form \k<n> is refused like the numbered one. Counts are checked both when they stand
  // alone and as the upper bound of a range.
  const Case cases[] = {
      {"(a)\\1", "back-references are not supported"},
      {longRef, "back-references are not supported"},
      {"(?<n>a)\\k<n>", "back-references are not supported"},
      {"a{99999999999999999999}", "repetition count too large"},
      {"a{1,100000}", "repetition count too large"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.source);
    // Writing the pattern as JSON text doubles its backslashes, so that decode gets the source
    // back unchanged.
    const std::string shown = json::dumpCompact(json::Json(k.source));
    // The message quotes the pattern as it reads after JSON decoding, with single backslashes.
    EXPECT_EQ(readError(c, shown), "Invalid regular expression '" +
                                       json::parseJson(shown).get<std::string>() + "': " + k.why +
                                       " at $");
  }
  // A count of 1000 must still be accepted; 100000 above is not.
  EXPECT_TRUE(std::regex_match("aaa", c.decode(R"("a{1,1000}")").regex()));
  // Four backslashes in the JSON text decode to two, which as a pattern match one. The escaped
  // backslash must not be taken for the start of a back-reference.
  EXPECT_TRUE(std::regex_match("\\", c.decode(R"("\\\\")").regex()));
}

TEST(PathTokensReaderTest, LastTokenAgainstWorkspaceRoot) {
  using R = JsonFormatters::PathTokensReader;
  const AbsolutePath root("/work/ws");
  // The last token wins over those before it, and an absolute one does not use the root.
  EXPECT_EQ(R::read({"rel", "/abs/./x"}, root).get(), AbsolutePath("/abs/x"));
  // A relative token is placed below the root and then resolved, so out and the .. after it cancel
  // out.
  EXPECT_EQ(R::read({"/abs", "out/../o2"}, root).get(), AbsolutePath("/work/ws/o2"));
  // Without tokens there is no last one; the error comes from read itself and not from a later
  // get.
  EXPECT_THROW(R::read({}, root), InvalidArgument);
}

}  // namespace
}  // namespace vorn
