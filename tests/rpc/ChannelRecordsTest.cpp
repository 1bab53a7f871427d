// JSON forms of the channel's own records: console, log and error records and the envelopes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rpc/RpcConsole.hpp"
#include "rpc/RpcLogger.hpp"
#include "rpc/RpcThrowable.hpp"
#include "rpc/VornRpcClientToServer.hpp"
#include "rpc/VornRpcServerToClient.hpp"
#include "shared/Error.hpp"
#include "shared/json/Codecs.hpp"
#include "shared/json/JsonTestSupport.hpp"

namespace vorn {
namespace {

using json::Json;
using ExceptionInfo = Result<>::Failure::ExceptionInfo;

using json::testing::readError;

// Flush carries no data and is written as a bare string, while Print is an object with its tag
// under $type. Encoding is compared as exact text, so key order and spacing are part of what is
// fixed here.
TEST(RpcConsoleTest, GoldenForms) {
  using RpcConsole::Flush;
  using RpcConsole::Print;
  // In the third row the value holds a real line break, whereas the raw string holds a backslash
  // and an n, which is the JSON escape for it.
  const struct {
    RpcConsole::Message value;
    std::string text;
  } cases[] = {
      {Print{"hi"}, R"({"$type":"Print","s":"hi"})"},
      {Print{""}, R"({"$type":"Print","s":""})"},
      {Print{"a\nb"}, R"({"$type":"Print","s":"a\nb"})"},
      {Print{"Flush"}, R"({"$type":"Print","s":"Flush"})"},
      {Flush{}, R"("Flush")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RpcConsole::codec().encode(c.value), c.text);
    EXPECT_EQ(RpcConsole::codec().decode(c.text), c.value);
  }
  // A Print whose text happens to be Flush must stay distinct from the Flush record, in memory as
  // in JSON.
  EXPECT_NE(RpcConsole::Message(Print{"Flush"}), RpcConsole::Message(Flush{}));
  EXPECT_EQ(RpcConsole::toString(Print{"x"}), "Print(x)");
  EXPECT_EQ(RpcConsole::toString(Flush{}), "Flush");
}

// Reading is more lenient than writing: a record without data may also come as an object, keys may
// stand in any order, and unknown keys are ignored.
TEST(RpcConsoleTest, ReadsOtherFormsAndRefusesWhatIsNoRecord) {
  using RpcConsole::Flush;
  using RpcConsole::Print;
  EXPECT_EQ(RpcConsole::codec().decode(R"({"$type":"Flush","s":"x","n":1})"),
            RpcConsole::Message(Flush{}));
  // Here the data arrives before the tag, so a reader cannot count on knowing the kind when it
  // meets the first key.
  EXPECT_EQ(RpcConsole::codec().decode(R"({"s":"late tag","$type":"Print"})"),
            RpcConsole::Message(Print{"late tag"}));
  EXPECT_EQ(RpcConsole::codec().decode(R"({"$type":"Print","s":"x","extra":[1]})"),
            RpcConsole::Message(Print{"x"}));
  // A bare string is refused in two ways. Print is a known tag but needs its data, so a dictionary
  // is asked for; flush is no tag at all, since tags are case-sensitive. The end of each message
  // is the path to the fault, with $ for the root and $['s'] for the field s.
  const struct {
    std::string text, error;
  } cases[] = {
      {R"("Print")", "expected dictionary, got string at $"},
      {R"({"$type":"Print"})", "missing keys in dictionary: s at $"},
      {R"("flush")", "invalid tag for tagged object: flush at $"},
      {R"({"$type":"print","s":"x"})", "invalid tag for tagged object: print at $"},
      {R"({"s":"x"})", "Missing key \"$type\" for tagged dictionary at $"},
      {R"([1])", "expected dictionary, got sequence at $"},
      {R"(3)", "expected dictionary, got number at $"},
      {R"({"$type":"Print","s":[]})", "expected string, got sequence at $['s']"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(readError(RpcConsole::codec(), c.text), c.error);
  }
}

// Every kind here carries a text, so unlike Flush none has a bare string form, and even an empty
// text is written out.
TEST(RpcLoggerTest, EveryKindRoundTripsWithItsShortTagOnly) {
  using namespace RpcLogger;
  const struct {
    Message value;
    std::string text;
  } cases[] = {
      {Info{"i"}, R"({"$type":"Info","s":"i"})"},
      {Debug{"d"}, R"({"$type":"Debug","s":"d"})"},
      {Warn{"w"}, R"({"$type":"Warn","s":"w"})"},
      {RpcLogger::Error{"e"}, R"({"$type":"Error","s":"e"})"},
      {Ticker{""}, R"({"$type":"Ticker","s":""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(codec().encode(c.value), c.text);
    EXPECT_EQ(codec().decode(c.text), c.value);
  }
  EXPECT_EQ(codec().decode(R"({"$type":"Ticker","s":"t","x":1})"), Message(Ticker{"t"}));
  // Equality takes in the kind as well as the text, so two records with the same text can still
  // differ.
  EXPECT_NE(Message(Info{"same"}), Message(Debug{"same"}));
  EXPECT_EQ(toString(Warn{"careful"}), "Warn(careful)");
  EXPECT_EQ(readError(codec(), R"({"$type":"warn","s":"x"})"),
            "invalid tag for tagged object: warn at $");
  // A tag qualified with its namespace is refused, although it ends in a valid short one.
  EXPECT_EQ(readError(codec(), R"({"$type":"vorn.RpcLogger.Message.Warn","s":"x"})"),
            "invalid tag for tagged object: vorn.RpcLogger.Message.Warn at $");
  EXPECT_EQ(readError(codec(), R"({"$type":"Info"})"), "missing keys in dictionary: s at $");
  EXPECT_EQ(readError(codec(), R"("Error")"), "expected dictionary, got string at $");
}

// Builds a record with an empty stack, for cases where the frames do not matter.
ExceptionInfo info(std::string cls, std::optional<std::string> msg) {
  return ExceptionInfo{std::move(cls), std::move(msg), {}};
}

// Three nested errors must give three records, from the one thrown last down to the root cause.
TEST(RpcThrowableTest, ListsTheErrorAndItsCausesOutermostFirst) {
  std::exception_ptr error;
  try {
    // The chain is built from the inside out, because each error takes its cause as a finished
    // exception_ptr when it is constructed.
    auto inner = std::make_exception_ptr(IoError("disk gone"));
    auto middle = std::make_exception_ptr(IllegalState("cannot poll", inner));
    throw RuntimeError("handler failed", middle);
  } catch (...) {
    // current_exception keeps the caught error alive after the handler ends, so it can be
    // converted below.
    error = std::current_exception();
  }
  RpcThrowable t = RpcThrowable::fromThrowable(error);
  // An assertion rather than an expectation, since the lines below index the list and must not run
  // on a shorter one.
  ASSERT_EQ(t.exceptions.size(), 3u);
  EXPECT_EQ(t.exceptions[0].clsName, "vorn::RuntimeError");
  EXPECT_EQ(t.exceptions[0].msg, "handler failed");
  EXPECT_EQ(t.exceptions[1].clsName, "vorn::IllegalState");
  EXPECT_EQ(t.exceptions[1].msg, "cannot poll");
  EXPECT_EQ(t.exceptions[2].clsName, "vorn::IoError");
  EXPECT_EQ(t.exceptions[2].msg, "disk gone");
}

// An error that already carries records passes them on as they are. The Java class name and stack
// frame survive, and no extra record appears for the C++ exception wrapped around them.
TEST(RpcThrowableTest, ASerializedExceptionGivesItsRecordBackUnchanged) {
  ExceptionInfo carried{
      "java.io.IOException", "from the daemon", {StackFrame{"a.B", "run", "B.java", 7}}};
  auto error = std::make_exception_ptr(Result<>::SerializedException::from({carried}));
  EXPECT_EQ(RpcThrowable::fromThrowable(error).exceptions, std::vector<ExceptionInfo>{carried});
}

TEST(RpcThrowableTest, JsonForm) {
  const auto& c = RpcThrowable::codec();
  EXPECT_EQ(c.encode(RpcThrowable{}), R"({"exceptions":[]})");
  // The second record leaves out its message and file name to show that the two absences are
  // written differently: the message as null, the file name as an empty list.
  RpcThrowable two{{info("A", "m"),
                    ExceptionInfo{"B", std::nullopt, {StackFrame{"x.Y", "f", std::nullopt, 3}}}}};
  std::string text = c.encode(two);
  EXPECT_EQ(
      text,
      R"({"exceptions":[{"clsName":"A","msg":"m","stack":[]},)"
      R"({"clsName":"B","msg":null,"stack":[{"declaringClass":"x.Y","methodName":"f","fileName":[],"lineNumber":3}]}]})");
  EXPECT_EQ(c.decode(text), two);
  EXPECT_EQ(c.decode(R"({"$type":"RpcThrowable","exceptions":[],"more":1})"), RpcThrowable{});
  // A null list reads as an empty one, but leaving the key out is an error, as the next check
  // shows.
  EXPECT_EQ(c.decode(R"({"exceptions":null})"), RpcThrowable{});
  EXPECT_EQ(readError(c, R"({"other":[]})"), "missing keys in dictionary: exceptions at $");
  EXPECT_EQ(readError(c, R"({"exceptions":{}})"),
            "expected sequence, got dictionary at $['exceptions']");
  // With no file name the frame prints as Unknown Source and its line number, 3, is dropped.
  EXPECT_EQ(two.toString(),
            "RpcThrowable(List(ExceptionInfo(A,Some(m),List()),ExceptionInfo(B,None,List(x.Y.f("
            "Unknown Source)))))");
}

TEST(VornRpcClientToServerTest, GoldenEnvelopes) {
  namespace C = VornRpcClientToServer;
  // The writer is built around a codec for the payload. With plain Json as payload, these cases
  // test the envelope alone and not any particular request or answer.
  auto writer = C::writer(json::jsonValue());
  using E = C::Message<Json>;
  EXPECT_EQ(writer.encode(E(C::Ask<Json>{Json::parse(R"({"$type":"RunCommand"})")})),
            R"({"$type":"Ask","data":{"$type":"RunCommand"}})");
  // Data is a pair whose first element tells the side: 1 for a value, 0 for a failure.
  // in_place_index picks the same side by the same number in C++.
  EXPECT_EQ(writer.encode(E(C::Response<Json>{json::FailureOrValue<RpcThrowable, Json>(
                std::in_place_index<1>, Json::parse(R"({"bytes":[104,105]})"))})),
            R"({"$type":"Response","data":[1,{"bytes":[104,105]}]})");
  EXPECT_EQ(
      writer.encode(E(C::Response<Json>{json::FailureOrValue<RpcThrowable, Json>(
          std::in_place_index<0>, RpcThrowable{{info("E", "no")}})})),
      R"({"$type":"Response","data":[0,{"exceptions":[{"clsName":"E","msg":"no","stack":[]}]}]})");
}

TEST(VornRpcServerToClientTest, ReadsEveryEnvelopeKind) {
  namespace S = VornRpcServerToClient;
  using E = S::Message<Json>;
  const auto& r = S::jsonReader();
  // Null means different things by field: in Ask it is a payload like any other and becomes
  // Json(nullptr), while in Stdout and Response it means that nothing was given and becomes
  // nullopt.
  const struct {
    std::string text;
    E value;
  } cases[] = {
      {R"({"$type":"Ask","data":{"$type":"PollStdin"}})",
       S::Ask<Json>{Json::parse(R"({"$type":"PollStdin"})")}},
      {R"({"data":{"$type":"PollStdin"},"$type":"Ask"})",
       S::Ask<Json>{Json::parse(R"({"$type":"PollStdin"})")}},
      {R"({"$type":"Ask","data":null})", S::Ask<Json>{Json(nullptr)}},
      {R"({"$type":"Stdout","msg":"Flush"})", S::Stdout{RpcConsole::Flush{}}},
      {R"({"$type":"Stdout","msg":{"$type":"Print","s":"hi"}})",
       S::Stdout{RpcConsole::Print{"hi"}}},
      {R"({"$type":"Stderr","msg":"Flush","extra":1})", S::Stderr{RpcConsole::Flush{}}},
      {R"({"$type":"Stdout","msg":null})", S::Stdout{std::nullopt}},
      {R"({"$type":"Log","message":{"$type":"Warn","s":"w"}})", S::Log{RpcLogger::Warn{"w"}}},
      {R"({"$type":"Response","data":[1,{"exitCode":3}]})",
       S::Response<Json>{json::FailureOrValue<RpcThrowable, Json>(
           std::in_place_index<1>, Json::parse(R"({"exitCode":3})"))}},
      {R"({"$type":"Response","data":[0,{"exceptions":[]}]})",
       S::Response<Json>{
           json::FailureOrValue<RpcThrowable, Json>(std::in_place_index<0>, RpcThrowable{})}},
      {R"({"$type":"Response","data":null})", S::Response<Json>{std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(r.decode(c.text), c.value);
  }
  // Here the envelope itself is absent; wrapping the reader in optional turns a bare null into no
  // message.
  EXPECT_EQ(json::optional(r).decode("null"), std::nullopt);
}

// These cases mark the limits of lenient reading: extra keys may pass, but a missing key, an
// unknown tag or a wrong shape may not.
TEST(VornRpcServerToClientTest, RefusesWhatIsNoEnvelope) {
  const auto& r = VornRpcServerToClient::jsonReader();
  // A missing key is refused even where null would be accepted, as with data in Response. Log
  // names its field message while Stdout and Stderr use msg, so a Log with msg counts as
  // incomplete. Faults in nested records keep the outer path: a side number of 2 is reported at
  // $['data'][0].
  const struct {
    std::string text, error;
  } cases[] = {
      {R"({"$type":"Log","msg":{"$type":"Info","s":"x"}})",
       "missing keys in dictionary: message at $"},
      {R"({"$type":"Ask"})", "missing keys in dictionary: data at $"},
      {R"({"$type":"Response"})", "missing keys in dictionary: data at $"},
      {R"({"$type":"Log"})", "missing keys in dictionary: message at $"},
      {R"({"$type":"Stderr","s":"x"})", "missing keys in dictionary: msg at $"},
      {R"({"$type":"Stdout","msg":{"$type":"Ticker","s":"x"}})",
       "invalid tag for tagged object: Ticker at $['msg']"},
      {R"({"$type":"Log","message":"Error"})", "expected dictionary, got string at $['message']"},
      {R"({"$type":"Response","data":[1]})",
       "expected sequence of two elements, got 1 at $['data']"},
      {R"({"$type":"Response","data":[0,null,1]})",
       "expected sequence of two elements, got 3 at $['data']"},
      {R"({"$type":"stdout","msg":"Flush"})", "invalid tag for tagged object: stdout at $"},
      {R"({"$type":"Hello"})", "invalid tag for tagged object: Hello at $"},
      {R"({"$type":"vorn.VornRpcServerToClient.Stdout","msg":"Flush"})",
       "invalid tag for tagged object: vorn.VornRpcServerToClient.Stdout at $"},
      {R"({"$type":"Response","data":[2,{}]})",
       "expected 0 or 1 in failure-or-value, got 2 at $['data'][0]"},
      {R"({"$type":"Response","data":{"exitCode":0}})",
       "expected sequence, got dictionary at $['data']"},
      {R"({"$type":"Stdout","msg":{"$type":"Print"}})",
       "missing keys in dictionary: s at $['msg']"},
      {R"([1,2])", "expected dictionary, got sequence at $"},
      {R"(7)", "expected dictionary, got number at $"},
      {R"("Ask")", "expected dictionary, got string at $"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The whole message is compared, so a change in wording or in the path breaks this test even
    // if the input is still refused.
    EXPECT_EQ(readError(r, c.text), c.error);
  }
}

TEST(VornRpcServerToClientTest, TextForms) {
  namespace S = VornRpcServerToClient;
  // The message is optional, so its text is wrapped in Some; the payload of Ask is not, and prints
  // as its JSON.
  EXPECT_EQ(S::Stdout{RpcConsole::Print{"hi"}}.toString(), "Stdout(Some(Print(hi)))");
  EXPECT_EQ(S::Ask<Json>{Json::parse(R"({"$type":"PollStdin"})")}.toString(),
            R"(Ask({"$type":"PollStdin"}))");
}

}  // namespace
}  // namespace vorn
