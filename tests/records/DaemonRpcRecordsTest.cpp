// JSON forms of the daemon exchange's records, byte for byte.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "records/DaemonRpcClientToServer.hpp"
#include "records/DaemonRpcResults.hpp"
#include "records/DaemonRpcServerToClient.hpp"
#include "records/Initialize.hpp"
#include "records/LauncherSubprocessConfig.hpp"
#include "shared/json/JsonTestSupport.hpp"

namespace vorn {
namespace {

using namespace DaemonRpc;
using LauncherSubprocess::Config;

using json::testing::readError;

// Writes `value` to exactly `text` and reads `text` back to `value`.
template <class T>
void expectGolden(const json::Codec<T>& codec, const T& value, const std::string& text) {
  // The trace names the text in a failure, since one test calls this helper several times and a
  // failed check would otherwise only point into it.
  SCOPED_TRACE(text);
  EXPECT_EQ(codec.encode(value), text);
  EXPECT_EQ(codec.decode(text), value);
}

// Even empty strings, lists and maps have their keys written here, unlike the records further down
// that leave defaults out. The full value then fixes the order of keys and of the map entries:
// PATH stays ahead of HOME, as inserted.
TEST(InitializeTest, AllNineMembersAreAlwaysWritten) {
  expectGolden(
      Initialize::codec(), Initialize{false, 1, "", "", {}, {}, {}, {}, {}},
      R"({"interactive":false,"clientPid":1,"clientVornVersion":"","clientJavaVersion":"",)"
      R"("clientJvmOpts":[],"args":[],"env":{},"userSpecifiedProperties":{},"vornRepositories":[]})");
  // The pid is 2^53 + 1, the first whole number a double can't hold. The codec writes it as a
  // quoted string so that no digit is lost, while the small pid 1 above stays a plain number.
  Initialize full{true,
                  9007199254740993,
                  "1.4.0",
                  "/jdk",
                  {"-Xmx1g"},
                  {"compile", "--watch"},
                  EnvMap{{"PATH", "/bin"}, {"HOME", "/h"}},
                  {{"a.b", "c"}},
                  {"ivy2Local"}};
  expectGolden(
      Initialize::codec(), full,
      R"({"interactive":true,"clientPid":"9007199254740993","clientVornVersion":"1.4.0",)"
      R"("clientJavaVersion":"/jdk","clientJvmOpts":["-Xmx1g"],"args":["compile","--watch"],)"
      R"("env":{"PATH":"/bin","HOME":"/h"},"userSpecifiedProperties":{"a.b":"c"},)"
      R"("vornRepositories":["ivy2Local"]})");
  // Reading is more lenient than writing: null stands for false and for 0, and a map may also come
  // as a list of pairs, so [["K","V"]] gives K -> V and [] gives an empty map.
  auto fromPairs = Initialize::codec().decode(
      R"({"interactive":null,"clientPid":null,"clientVornVersion":"","clientJavaVersion":"",)"
      R"("clientJvmOpts":[],"args":[],"env":[["K","V"]],"userSpecifiedProperties":[],"vornRepositories":[]})");
  EXPECT_EQ(fromPairs.env, (EnvMap{{"K", "V"}}));
  EXPECT_FALSE(fromPairs.interactive);
  EXPECT_EQ(fromPairs.clientPid, 0);
  EXPECT_EQ(Initialize{}.toString(), "Initialize(false,0,,,List(),List(),Map(),Map(),List())");
}

// The first line is rendered without the codec's value tree; it must be the codec's text to
// the byte, escapes, large numbers, invalid UTF-8 and repeated property names included.
TEST(InitializeTest, TheDirectLineIsTheCodecsText) {
  // Each value aims at a place where two renderers could differ: control characters on both sides
  // of the 0x1f limit for mandatory JSON escapes, a character outside the 16-bit range, bytes that
  // can't occur in UTF-8, a sequence cut short, and "a.b" given twice. The explicit length 4 keeps
  // the NUL byte, which a plain literal would lose.
  const Initialize cases[] = {
      Initialize{},
      Initialize{true,
                 9007199254740993,
                 "1.4.0",
                 "/jdk \"x\"",
                 {"-Xmx1g", ""},
                 {"a\tb\nc", "back\\slash", std::string("nul\0", 4), "\x01\x1f\x7f", "é✓𝄞"},
                 EnvMap{{"PATH", "/bin"}, {"BAD", "\xff\xfe ok \xe2\x82"}, {"\b\f\r", "v"}},
                 {{"a.b", "c"}, {"d", "e"}, {"a.b", "last"}},
                 {"ivy2Local", "file:/r"}},
      Initialize{false, -42, "", "", {}, {}, EnvMap{{"K", ""}}, {}, {}},
  };
  for (const Initialize& c : cases) {
    SCOPED_TRACE(c.toString());
    // This only proves that the two renderings agree. The codec's own text is pinned by the golden
    // strings of the test above, so both tests are needed.
    EXPECT_EQ(c.jsonLine(), Initialize::codec().encode(c));
  }
}

TEST(RunCommandTest, WrittenAsATaggedObject) {
  EXPECT_EQ(clientToServerCodec().encode(RunCommand{}), R"({"$type":"RunCommand"})");
  // The reader takes the short tag or the full dotted one, finds it at any position and ignores
  // keys it doesn't know.
  for (const char* text : {R"({"$type":"RunCommand"})",
                           R"({"$type":"vorn.launcher.DaemonRpc.ClientToServer.RunCommand"})",
                           R"({"x":1,"$type":"RunCommand"})"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(clientToServerCodec().decode(text), ClientToServer(RunCommand{}));
  }
  // Two near misses are refused: the bare string, although the record has no members, and a tag
  // that differs only in case.
  EXPECT_EQ(readError(clientToServerCodec(), R"("RunCommand")"),
            "expected dictionary, got string at $");
  EXPECT_EQ(readError(clientToServerCodec(), R"({"$type":"runCommand"})"),
            "invalid tag for tagged object: runCommand at $");
  EXPECT_EQ(RunCommand{}.toString(), "RunCommand()");
  // Comparing addresses taken from two separate temporaries shows that the codec is one shared
  // object and not part of the request it is asked from.
  EXPECT_EQ(&RunCommand{}.responseRw(), &RunCommand{}.responseRw());
}

// The exit code is written even when it is 0, and reading insists on its key. Empty metadata is
// dropped on writing and comes back as the empty string.
TEST(RunCommandResultTest, MetadataLeftOutWhenEmpty) {
  const auto& c = RunCommandResult::codec();
  expectGolden(c, RunCommandResult{0, ""}, R"({"exitCode":0})");
  expectGolden(c, RunCommandResult{-1, "m"}, R"({"exitCode":-1,"metadata":"m"})");
  expectGolden(c, RunCommandResult{std::numeric_limits<int32_t>::max(), ""},
               R"({"exitCode":2147483647})");
  EXPECT_EQ(c.decode(R"({"exitCode":7})"), (RunCommandResult{7, ""}));
  // A null exit code counts as 0, but a missing one is an error, as the next check shows.
  EXPECT_EQ(c.decode(R"({"exitCode":null,"other":true})"), (RunCommandResult{0, ""}));
  EXPECT_EQ(readError(c, R"({"metadata":"m"})"), "missing keys in dictionary: exitCode at $");
  EXPECT_EQ((RunCommandResult{3, ""}).toString(), "RunCommandResult(3,)");
  // The exit code becomes the launcher's own: a value outside 32 bits is refused, never wrapped.
  const struct {
    const char* text;
    // Either the toString() of the record that was read or the message of the read error, so one
    // table covers accepted and refused input.
    const char* outcome;
  } codes[] = {
      {R"({"exitCode":2147483648})", "expected 32-bit integer, got 2147483648 at $['exitCode']"},
      {R"({"exitCode":-2147483649})", "expected 32-bit integer, got -2147483649 at $['exitCode']"},
      {R"({"exitCode":1e300})", "expected 32-bit integer, got 1e+300 at $['exitCode']"},
      {R"({"exitCode":1.9})", "RunCommandResult(1,)"},
      {R"({"exitCode":"12"})", "RunCommandResult(12,)"},
      {R"({"exitCode":[1]})", "expected number, got sequence at $['exitCode']"},
  };
  // The limits are tested one step outside: 2147483648 is the 32-bit maximum plus one. Inside the
  // range the reader converts, so 1.9 is cut to 1 and the string "12" becomes 12.
  for (const auto& code : codes) {
    SCOPED_TRACE(code.text);
    std::string outcome;
    try {
      // When decode throws, this assignment never happens and the handler fills in the message
      // instead.
      outcome = c.decode(code.text).toString();
    } catch (const json::JsonReadError& e) {
      outcome = e.what();
    }
    EXPECT_EQ(outcome, code.outcome);
  }
}

// The defaults are timeoutMillis -1, mergeErrIntoOut false and propagateEnv true. Each is left out
// by its own value, so a timeout of 0 is still written, while -1 disappears even when the two
// flags beside it are written.
TEST(LauncherSubprocessConfigTest, DefaultsLeftOutAndKeysInDeclarationOrder) {
  const auto& c = configCodec();
  expectGolden(c, Config{{"ls", "-l"}, {}, "/w"}, R"({"cmd":["ls","-l"],"env":{},"cwd":"/w"})");
  expectGolden(c, Config{{"x"}, EnvMap{{"A", "1"}}, "/w", 0, false, true},
               R"({"cmd":["x"],"env":{"A":"1"},"cwd":"/w","timeoutMillis":0})");
  expectGolden(
      c, Config{{"x"}, {}, "/w", 500, true, false},
      R"({"cmd":["x"],"env":{},"cwd":"/w","timeoutMillis":500,"mergeErrIntoOut":true,"propagateEnv":false})");
  expectGolden(c, Config{{"x"}, {}, "/w", -1, true, false},
               R"({"cmd":["x"],"env":{},"cwd":"/w","mergeErrIntoOut":true,"propagateEnv":false})");
  // Only the three required members are given, so comparing with this value also checks that keys
  // absent from the text are filled with the defaults.
  Config plain{{"x"}, EnvMap{{"A", "1"}}, "/w"};
  for (const char* text : {R"({"cwd":"/w","env":{"A":"1"},"cmd":["x"]})",
                           R"({"cmd":["x"],"env":[["A","1"]],"cwd":"/w","unknown":{}})"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(c.decode(text), plain);
  }
  // All missing keys are reported in one message, in declaration order, not just the first one
  // found.
  EXPECT_EQ(readError(c, R"({"env":{}})"), "missing keys in dictionary: cmd, cwd at $");
  EXPECT_EQ(plain.toString(), "Config(List(x),Map(A -> 1),/w,-1,false,true)");
}

TEST(ServerToClientTest, RequestsWithShortAndDottedTags) {
  const auto& c = serverToClientCodec();
  // The explicit ServerToClient is needed: expectGolden deduces one type from both the codec and
  // the value, and a bare PollStdin would make the two disagree.
  expectGolden(c, ServerToClient(PollStdin{}), R"({"$type":"PollStdin"})");
  expectGolden(c, ServerToClient(GetTerminalDims{}), R"({"$type":"GetTerminalDims"})");
  expectGolden(c, ServerToClient(RunSubprocess{Config{{"sh"}, {}, "/"}}),
               R"({"$type":"RunSubprocess","config":{"cmd":["sh"],"env":{},"cwd":"/"}})");
  const struct {
    const char* text;
    ServerToClient value;
  } reads[] = {
      {R"({"$type":"vorn.launcher.DaemonRpc.ServerToClient.PollStdin"})", PollStdin{}},
      {R"({"$type":"vorn.launcher.DaemonRpc.ServerToClient.GetTerminalDims","x":2})",
       GetTerminalDims{}},
      {R"({"config":{"cmd":[],"env":{},"cwd":"/"},"$type":"vorn.launcher.DaemonRpc.ServerToClient.RunSubprocess","n":1})",
       RunSubprocess{Config{{}, {}, "/"}}},
      {R"({"$type":"RunSubprocess","config":null})", RunSubprocess{std::nullopt}},
  };
  // The long tags are accepted with the keys in any order. A config of null reads as no config,
  // which is different from leaving the key out: that is an error in the table below.
  for (const auto& r : reads) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(c.decode(r.text), r.value);
  }
  const struct {
    const char* text;
    const char* error;
  } errors[] = {
      {R"("PollStdin")", "expected dictionary, got string at $"},
      {R"({"$type":"RunSubprocess"})", "missing keys in dictionary: config at $"},
      {R"({"$type":"RunSubprocess","config":{"cmd":[]}})",
       "missing keys in dictionary: env, cwd at $['config']"},
      {R"({"$type":"vorn.launcher.DaemonRpc.PollStdin"})",
       "invalid tag for tagged object: vorn.launcher.DaemonRpc.PollStdin at $"},
  };
  // An error inside the nested config carries its path, $['config']. A dotted tag has to match in
  // full, so the one lacking the ServerToClient part is refused although it ends in PollStdin.
  for (const auto& e : errors) {
    SCOPED_TRACE(e.text);
    EXPECT_EQ(readError(c, e.text), e.error);
  }
  // Each request must hand out the very codec object of its own result type. Comparing addresses
  // catches a request paired with the wrong reply, which could go unnoticed if only texts were
  // compared.
  EXPECT_EQ(&RunSubprocess{}.responseRw(), &SubprocessResult::codec());
  EXPECT_EQ(&PollStdin{}.responseRw(), &StdinResult::codec());
  EXPECT_EQ(&GetTerminalDims{}.responseRw(), &TerminalDimsResult::codec());
  EXPECT_EQ(toString(PollStdin{}), "PollStdin()");
}

TEST(RequestResultsTest, GoldenForms) {
  expectGolden(StdinResult::codec(), StdinResult{}, R"({"bytes":[]})");
  expectGolden(StdinResult::codec(), StdinResult{{}, true}, R"({"bytes":[],"eof":true})");
  expectGolden(StdinResult::codec(), StdinResult{{104, 105}}, R"({"bytes":[104,105]})");
  // Bytes travel as signed 8-bit numbers: 127 stays as it is, 128 is written as 128 - 256 = -128
  // and 255 as -1. Reading has to turn them back into the unsigned values.
  expectGolden(StdinResult::codec(), StdinResult{{0, 127, 128, 255}},
               R"({"bytes":[0,127,-128,-1]})");
  EXPECT_EQ(StdinResult::codec().decode(R"({"eof":false,"bytes":[1],"x":0})"), StdinResult{{1}});
  expectGolden(SubprocessResult::codec(), SubprocessResult{0}, R"({"exitCode":0})");
  expectGolden(SubprocessResult::codec(), SubprocessResult{-3}, R"({"exitCode":-3})");
  // Unknown dimensions are written as null, not left out as a false eof is. Both keys are
  // therefore required on reading, and a text with only a width is refused.
  expectGolden(TerminalDimsResult::codec(), TerminalDimsResult{},
               R"({"width":null,"height":null})");
  expectGolden(TerminalDimsResult::codec(), TerminalDimsResult{80, std::nullopt},
               R"({"width":80,"height":null})");
  expectGolden(TerminalDimsResult::codec(), TerminalDimsResult{80, 24},
               R"({"width":80,"height":24})");
  EXPECT_EQ(readError(TerminalDimsResult::codec(), R"({"width":1})"),
            "missing keys in dictionary: height at $");
  EXPECT_EQ(readError(StdinResult::codec(), R"({"eof":true})"),
            "missing keys in dictionary: bytes at $");
  // The printed form uses the signed byte too, so 255 shows as -1.
  EXPECT_EQ((StdinResult{{255}, true}).toString(), "StdinResult(List(-1),true)");
  EXPECT_EQ((TerminalDimsResult{80, std::nullopt}).toString(), "TerminalDimsResult(Some(80),None)");
}

}  // namespace
}  // namespace vorn
