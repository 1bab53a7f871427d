// The RPC client with the daemon exchange's records, over a real socket pair whose far end is a
// scripted peer that holds to what the daemon does on the connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "records/DaemonRpcClientToServer.hpp"
#include "records/DaemonRpcResults.hpp"
#include "records/DaemonRpcServerToClient.hpp"
#include "records/Initialize.hpp"
#include "rpc/ScriptedPeer.hpp"
#include "rpc/VornRpcClient.hpp"

namespace vorn {
namespace {

using namespace DaemonRpc;
using testing::ScriptedPeer;
using Client = VornRpcClient<ClientToServer, ServerToClient>;

// Must agree field for field with the Initialize built in SetUp (pid 42, "1.4.0", "compile", A=1).
// It is compared as a whole string, so key order and the empty members count too, and it carries
// no $type envelope.
const char* const kInitLine =
    R"({"interactive":false,"clientPid":42,"clientVornVersion":"1.4.0","clientJavaVersion":"",)"
    R"("clientJvmOpts":[],"args":["compile"],"env":{"A":"1"},"userSpecifiedProperties":{},)"
    R"("vornRepositories":[]})";
// The second line the peer reads in any test that calls apply(RunCommand{}).
const char* const kAskLine = R"({"$type":"Ask","data":{"$type":"RunCommand"}})";

// Turns each log call into a "kind:text" entry, such as "warn:w". The fixture hands it the same
// vector that its console callbacks and handler append to, so one comparison checks the order
// across all of them.
class RecordingLog : public Logger::Actions {
 public:
  explicit RecordingLog(std::vector<std::string>& events) : events_(events) {}
  void error(std::string_view s) override { add("error", s); }
  void warn(std::string_view s) override { add("warn", s); }
  void info(std::string_view s) override { add("info", s); }
  void debug(std::string_view s) override { add("debug", s); }
  void ticker(std::string_view s) override { add("ticker", s); }

 private:
  void add(const char* kind, std::string_view s) {
    events_.push_back(std::string(kind) + ":" + std::string(s));
  }
  // Held by reference, so the vector has to outlive every client that logs through this object.
  std::vector<std::string>& events_;
};

// Forwards each peer request to a function that can be replaced. The client shares this object
// with the fixture, so a test can assign `answer` after SetUp has already created the client.
class ScriptedHandler : public VornRpcChannel<ServerToClient> {
 public:
  std::function<Replies<ServerToClient>(const ServerToClient&)> answer;
  Replies<ServerToClient> apply(const ServerToClient& input) override { return answer(input); }
};

// Connects a client to peer_ but leaves the peer thread unstarted. A test first starts a script
// with peerAfterAsk() or peer_.run(), then usually calls apply(), and ends with finish(), which
// closes, joins and checks the script.
class VornRpcClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handler_ = std::make_shared<ScriptedHandler>();
    // Default answer: note the request, then reply with bytes 104 and 105. Tests that need other
    // replies overwrite it before calling apply().
    handler_->answer = [this](const ServerToClient& r) -> Replies<ServerToClient> {
      events_.push_back("request:" + toString(r));
      return StdinResult{{104, 105}};
    };
    // Builds the callback for one stream. `stream` is a pointer to a string literal, so copying it
    // into the returned lambda is enough to keep it valid.
    auto console = [this](const char* stream) {
      return [this, stream](const RpcConsole::Message& m) {
        events_.push_back(std::string(stream) + ":" + RpcConsole::toString(m));
      };
    };
    Initialize init{false, 42, "1.4.0", "", {}, {"compile"}, EnvMap{{"A", "1"}}, {}, {}};
    // No peer thread is running yet, so whatever create writes waits in the socket's buffer until
    // the test's script reads it.
    client_ = Client::create(init, peer_.transport(), std::make_shared<RecordingLog>(events_),
                             console("stdout"), console("stderr"), handler_, Initialize::codec(),
                             clientToServerCodec(), serverToClientCodec());
    // As long as the fixture holds its own descriptor of the client side, closing the client does
    // not end the peer's input, and expectEnd() would sit until the read timeout.
    peer_.dropClientSide();
  }

  // Runs a peer that reads the first two lines and then plays `script`.
  void peerAfterAsk(std::function<void(ScriptedPeer&)> script) {
    peer_.run([script = std::move(script)](ScriptedPeer& p) {
      // These two reads take the initialize line and the ask. The second blocks until apply() has
      // written, so nothing a script sends can arrive before the ask, and expectLine() inside
      // `script` starts at the third line.
      p.expectLine();
      p.expectLine();
      script(p);
    });
  }

  // The text of the error of type E that apply() raised.
  template <class E>
  std::string applyError() {
    // An exception of another type is not caught and fails the test by itself; a normal return
    // gives "<no error>", which then shows up in the caller's comparison.
    try {
      client_->apply(RunCommand{});
    } catch (const E& e) {
      return e.what();
    }
    return "<no error>";
  }

  // Closes the client and returns every line the peer read.
  std::vector<std::string> finish() {
    // Closing comes before joining because a script may be blocked in expectEnd() until the
    // client's side is gone. The failure is read after the join, when the script can no longer add
    // one; it is how an exception on the peer thread reaches the test.
    client_->close();
    peer_.join();
    EXPECT_EQ(peer_.failure(), std::nullopt);
    return peer_.received();
  }

  // Destruction runs in reverse order: client_ goes first, while the events_ its callbacks append
  // to still exists, and peer_, whose destructor joins the script thread, goes last.
  ScriptedPeer peer_;
  std::vector<std::string> events_;
  std::shared_ptr<ScriptedHandler> handler_;
  std::unique_ptr<Client> client_;
};

TEST_F(VornRpcClientTest, CreateWritesTheBareInitializeLineAndReadsNothing) {
  peer_.run([](ScriptedPeer& p) {
    p.expectLine();
    // expectEnd() is false if another line arrives. The throw is stored by the peer and surfaces
    // in finish() as a failure.
    if (!p.expectEnd()) throw std::runtime_error("more than one line");
  });
  EXPECT_EQ(finish(), std::vector<std::string>{kInitLine});
}

TEST_F(VornRpcClientTest, AReplyRightAfterTheAskIsReturned) {
  peerAfterAsk(
      [](ScriptedPeer& p) { p.send(R"({"$type":"Response","data":[1,{"exitCode":3}]})"); });
  // The reply has no "metadata" key, which decodes as an empty string, whereas a missing exitCode
  // is an error (see UndecodableLinesEndApplyWithTheirErrors).
  EXPECT_EQ(client_->apply(RunCommand{}), (RunCommandResult{3, ""}));
  EXPECT_EQ(finish(), (std::vector<std::string>{kInitLine, kAskLine}));
  EXPECT_TRUE(events_.empty());
}

TEST_F(VornRpcClientTest, ConsoleLogAndRequestLinesBeforeTheReplyAreHandledInOrder) {
  peerAfterAsk([](ScriptedPeer& p) {
    p.send(R"({"$type":"Stdout","msg":{"$type":"Print","s":"a"}})");
    p.send(R"({"$type":"Log","message":{"$type":"Warn","s":"w"}})");
    p.send(R"({"$type":"Stderr","msg":"Flush"})");
    p.send(R"({"$type":"Ask","data":{"$type":"PollStdin"}})");
    // Waits for the client's answer to PollStdin, so the lines that follow are sent only after the
    // request has been handled.
    p.expectLine();
    p.send(R"({"$type":"Log","message":{"$type":"Ticker","s":"t"}})");
    // An empty line is skipped: it adds no event and does not end apply().
    p.send("");
    p.send(R"({"$type":"Stdout","msg":{"$type":"Print","s":"b\n"}})");
    p.send(R"({"$type":"Response","data":[1,{"exitCode":0,"metadata":"m"}]})");
  });
  EXPECT_EQ(client_->apply(RunCommand{}), (RunCommandResult{0, "m"}));
  EXPECT_EQ(events_,
            (std::vector<std::string>{"stdout:Print(a)", "warn:w", "stderr:Flush",
                                      "request:PollStdin()", "ticker:t", "stdout:Print(b\n)"}));
  EXPECT_EQ(finish(),
            (std::vector<std::string>{kInitLine, kAskLine,
                                      R"({"$type":"Response","data":[1,{"bytes":[104,105]}]})"}));
}

TEST_F(VornRpcClientTest, TwoPeerRequestsAreAnsweredOneAtATime) {
  peerAfterAsk([](ScriptedPeer& p) {
    // Both requests go out before either answer is read, so the second may already be waiting
    // while the client handles the first.
    p.send(R"({"$type":"Ask","data":{"$type":"GetTerminalDims"}})");
    p.send(
        R"({"$type":"Ask","data":{"$type":"RunSubprocess","config":{"cmd":["true"],"env":{},"cwd":"/"}}})");
    p.expectLine();
    p.expectLine();
    p.send(R"({"$type":"Response","data":[1,{"exitCode":0}]})");
  });
  bool firstAnsweredBeforeSecond = false;
  handler_->answer = [&](const ServerToClient& r) -> Replies<ServerToClient> {
    // The absent height is written as an explicit null, not left out of the reply.
    if (std::holds_alternative<GetTerminalDims>(r)) return TerminalDimsResult{80, std::nullopt};
    // The answer to the first request is on the wire before the second is handled.
    firstAnsweredBeforeSecond = peer_.awaitReceived(3);
    return SubprocessResult{5};
  };
  EXPECT_EQ(client_->apply(RunCommand{}).exitCode, 0);
  EXPECT_TRUE(firstAnsweredBeforeSecond);
  EXPECT_EQ(finish(), (std::vector<std::string>{
                          kInitLine, kAskLine,
                          R"({"$type":"Response","data":[1,{"width":80,"height":null}]})",
                          R"({"$type":"Response","data":[1,{"exitCode":5}]})"}));
}

TEST_F(VornRpcClientTest, AFailingHandlerIsAnsweredWithItsErrorAndTheLoopGoesOn) {
  peerAfterAsk([](ScriptedPeer& p) {
    p.send(R"({"$type":"Ask","data":{"$type":"GetTerminalDims"}})");
    p.expectLine();
    p.send(R"({"$type":"Ask","data":{"$type":"PollStdin"}})");
    p.expectLine();
    p.send(R"({"$type":"Response","data":[1,{"exitCode":1}]})");
  });
  handler_->answer = [](const ServerToClient& r) -> Replies<ServerToClient> {
    // This compiles because Replies can hold the reply of any request; the mismatch is found at
    // run time and goes back to the peer as an IllegalState failure.
    if (std::holds_alternative<PollStdin>(r)) return SubprocessResult{0};  // the wrong reply
    // The nested exception becomes the second entry of "exceptions": the chain is written from the
    // outermost error to its cause.
    throw IllegalState("no terminal", std::make_exception_ptr(IoError("tty gone")));
  };
  // Getting exit code 1 shows that apply() kept reading after both failures.
  EXPECT_EQ(client_->apply(RunCommand{}).exitCode, 1);
  EXPECT_EQ(
      finish(),
      (std::vector<std::string>{
          kInitLine, kAskLine,
          R"({"$type":"Response","data":[0,{"exceptions":[{"clsName":"vorn::IllegalState","msg":"no terminal","stack":[]},{"clsName":"vorn::IoError","msg":"tty gone","stack":[]}]}]})",
          R"({"$type":"Response","data":[0,{"exceptions":[{"clsName":"vorn::IllegalState","msg":"Handler answered PollStdin() with the reply of another request","stack":[]}]}]})"}));
}

TEST_F(VornRpcClientTest, AFatalHandlerErrorLeavesUnanswered) {
  peerAfterAsk([](ScriptedPeer& p) {
    p.send(R"({"$type":"Ask","data":{"$type":"PollStdin"}})");
    // Waits until finish() closes the client. Any answer to the request would arrive as a line and
    // make this throw.
    if (!p.expectEnd()) throw std::runtime_error("a fatal error was answered");
  });
  handler_->answer = [](const ServerToClient&) -> Replies<ServerToClient> {
    throw std::bad_alloc();
  };
  // Unlike the IllegalState in the test before, bad_alloc is not turned into a failure reply but
  // leaves through apply() to its caller.
  EXPECT_THROW(client_->apply(RunCommand{}), std::bad_alloc);
  EXPECT_EQ(finish().size(), 2u);
}

TEST_F(VornRpcClientTest, EndOfInputRightAfterTheAsk) {
  // With nothing to play, the peer shuts down its writing side as soon as it has read the ask, so
  // the client meets end of input where it expects a reply.
  peerAfterAsk([](ScriptedPeer&) {});
  EXPECT_EQ(applyError<IllegalState>(),
            "Vorn daemon terminated unexpectedly. Connection DaemonRpcClient");
  EXPECT_EQ(events_,
            std::vector<std::string>{"debug:[RPC:DaemonRpcClient] Transport wire broken."});
  finish();
}

TEST_F(VornRpcClientTest, AFailureReplyIsRaisedAsTheRebuiltChain) {
  peerAfterAsk([](ScriptedPeer& p) {
    // A leading 0 in "data" selects the failure side. The entries run from the raised error to its
    // root cause, so the IOException becomes the cause of the RuntimeException.
    p.send(
        R"({"$type":"Response","data":[0,{"exceptions":[)"
        R"({"clsName":"java.lang.RuntimeException","msg":"boom","stack":[)"
        R"({"declaringClass":"vorn.Main","methodName":"run","fileName":["Main.scala"],"lineNumber":12}]},)"
        R"({"clsName":"java.io.IOException","msg":null,"stack":[]}]}]})");
  });
  try {
    client_->apply(RunCommand{});
    FAIL() << "no error";
  } catch (const RuntimeError&) {
    FAIL() << "raised as an ordinary runtime error";
  } catch (const Result<>::SerializedException& e) {
    EXPECT_EQ(e.message(), "boom");
    EXPECT_EQ(e.info().clsName, "java.lang.RuntimeException");
    // On the wire the file name is a one-element array, ["Main.scala"], which is read as the plain
    // name.
    EXPECT_EQ(e.stack(), (std::vector<StackFrame>{{"vorn.Main", "run", "Main.scala", 12}}));
    // Has to stop the test on failure, since rethrowing a null exception_ptr is undefined
    // behaviour.
    ASSERT_TRUE(e.cause());
    try {
      std::rethrow_exception(e.cause());
    } catch (const Result<>::SerializedException& cause) {
      EXPECT_EQ(cause.info().clsName, "java.io.IOException");
      // A null "msg" stays absent and does not turn into an empty string.
      EXPECT_EQ(cause.message(), std::nullopt);
      EXPECT_FALSE(cause.cause());
    }
  }
  finish();
}

TEST_F(VornRpcClientTest, AFailureReplyWithAnEmptyChainFailsPlainly) {
  peerAfterAsk(
      [](ScriptedPeer& p) { p.send(R"({"$type":"Response","data":[0,{"exceptions":null}]})"); });
  // A null list counts as an empty chain. With no entry to rebuild, the error is an ordinary
  // RuntimeError, not a SerializedException.
  EXPECT_EQ(applyError<RuntimeError>(), "causeChain must be non-empty");
  finish();
}

TEST_F(VornRpcClientTest, UndecodableLinesEndApplyWithTheirErrors) {
  // Each message ends with the path of the value that failed: $ is the whole line, and
  // $['data'][0] is the 2 in "data":[2,{}], where only 0 or 1 may stand.
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {R"({"$type":"Stdout"})", "missing keys in dictionary: msg at $"},
      {R"({"$type":"Bogus","data":1})", "invalid tag for tagged object: Bogus at $"},
      {R"({"$type":"Response","data":[2,{}]})",
       "expected 0 or 1 in failure-or-value, got 2 at $['data'][0]"},
      {R"("Ask")", "expected dictionary, got string at $"},
      {R"({"$type":"Response","data":[1,{"metadata":""}]})",
       "missing keys in dictionary: exitCode at $['data'][1]"},
      {R"({"$type":"Ask","data":{"$type":"Nope"}})",
       "invalid tag for tagged object: Nope at $['data']"},
      {R"({"$type":"Ask","data":"PollStdin"})", "expected dictionary, got string at $['data']"},
      {R"({"$type":"Ask","data":null})", "expected dictionary, got null at $['data']"},
      {R"({"$type":"Response","data":[1,null]})", "expected dictionary, got null at $['data'][1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Each case gets its own connection, because the error ends the exchange. The client is
    // declared after the peer and the events, so it is destroyed before them.
    ScriptedPeer peer;
    std::vector<std::string> events;
    auto client = Client::create(
        Initialize{}, peer.transport(), std::make_shared<RecordingLog>(events), [](auto&) {},
        [](auto&) {}, handler_, Initialize::codec(), clientToServerCodec(), serverToClientCodec());
    peer.dropClientSide();
    std::string line = c.line;
    peer.run([line](ScriptedPeer& p) {
      p.expectLine();
      p.expectLine();
      p.send(line);
      // Returns once client->close() below has run, which is why the close has to come before the
      // join.
      if (!p.expectEnd()) throw std::runtime_error("the client answered an undecodable line");
    });
    try {
      client->apply(RunCommand{});
      ADD_FAILURE() << "no error";
    } catch (const json::JsonReadError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
    client->close();
    peer.join();
    EXPECT_EQ(peer.failure(), std::nullopt);
  }
  // The cases log to their own `events`, and the fixture's client is never asked anything here.
  EXPECT_TRUE(events_.empty());
}

TEST_F(VornRpcClientTest, ALineThatIsNotJsonEndsApply) {
  peerAfterAsk([](ScriptedPeer& p) { p.send("hello"); });
  // Text that is not JSON raises the same exception type as JSON of the wrong shape, so callers
  // need one handler for both.
  EXPECT_EQ(applyError<json::JsonReadError>(),
            "parse error at line 1, column 1: syntax error while parsing value - invalid literal; "
            "last read: 'h' at $");
  finish();
}

TEST_F(VornRpcClientTest, NullInPlaceOfAMessageEndsApplyWithAClearError) {
  // These lines do decode, with null read as an absent value. The client rejects them afterwards,
  // hence IllegalState naming the connection where the undecodable lines give a JsonReadError with
  // a path.
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"null", "Expected a message on connection DaemonRpcClient, got null"},
      {R"({"$type":"Stdout","msg":null})",
       "Expected Stdout msg on connection DaemonRpcClient, got null"},
      {R"({"$type":"Response","data":null})",
       "Expected Response data on connection DaemonRpcClient, got null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ScriptedPeer peer;
    auto client = Client::create(
        Initialize{}, peer.transport(), Logger::discard(), [](auto&) {}, [](auto&) {}, handler_,
        Initialize::codec(), clientToServerCodec(), serverToClientCodec());
    std::string line = c.line;
    peer.run([line](ScriptedPeer& p) {
      p.expectLine();
      p.expectLine();
      p.send(line);
    });
    try {
      client->apply(RunCommand{});
      ADD_FAILURE() << "no error";
    } catch (const IllegalState& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
    // Needs no close first: the script returns right after sending and does not wait for the end
    // of input.
    peer.join();
  }
  peer_.run([](ScriptedPeer&) {});
  finish();
}

// Lines a hostile or careless daemon can write: each ends in a clear error or is read on, and
// none brings the launcher down.
TEST_F(VornRpcClientTest, AFailureReplyWithAVeryLongCauseChainIsRaisedAndReleased) {
  constexpr int kCauses = 200000;
  peerAfterAsk([](ScriptedPeer& p) {
    std::string line = R"({"$type":"Response","data":[0,{"exceptions":[)";
    for (int i = 0; i < kCauses; ++i) {
      if (i > 0) line += ',';
      line += R"({"clsName":"E)" + std::to_string(i) + R"(","msg":"m","stack":[]})";
    }
    // The line is several megabytes long, more than a socket normally buffers, so this write
    // proceeds only as apply() reads at the other end.
    p.send(line + "]}]}");
  });
  std::string report;
  try {
    client_->apply(RunCommand{});
    ADD_FAILURE() << "no error";
  } catch (const Result<>::SerializedException&) {
    // Taken inside the handler, because std::current_exception() is null once the exception is no
    // longer being handled.
    report = stackTraceText(std::current_exception());
  }
  // Released by now: a recursive release of the chain would have overflowed the stack.
  EXPECT_TRUE(report.starts_with("vorn::Result::SerializedException: m\nCaused by: "));
  // The stacks are empty, so each entry prints as one line: one for the raised error and 199999
  // "Caused by" lines, 200000 newlines in total.
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), kCauses);
  finish();
}

// Escapes of lone surrogates and raw bytes that are not UTF-8 read as U+FFFD alike, in the
// daemon's own form of console line and in any other.
TEST_F(VornRpcClientTest, ALoneSurrogateOrAnInvalidByteInConsoleTextBecomesAReplacementCharacter) {
  peerAfterAsk([](ScriptedPeer& p) {
    p.send(R"({"$type":"Stdout","msg":{"$type":"Print","s":"a\ud800b\n"}})");
    // The additional member takes this line out of the form readConsoleLine accepts, so the
    // general reader has to make the same replacement.
    p.send(R"({"$type":"Stderr","msg":{"$type":"Print","s":"\udc00c","extra":1}})");
    // An ordinary literal, since a raw one would send the four characters \xFF instead of the
    // single byte.
    p.send("{\"$type\":\"Stdout\",\"msg\":{\"$type\":\"Print\",\"s\":\"d\xFF\"}}");
    p.send(R"({"$type":"Response","data":[1,{"exitCode":3}]})");
  });
  EXPECT_EQ(client_->apply(RunCommand{}), (RunCommandResult{3, ""}));
  finish();
  const std::string kFffd = "\xEF\xBF\xBD";
  EXPECT_EQ(events_, (std::vector<std::string>{"stdout:Print(a" + kFffd + "b\n)",
                                               "stderr:Print(" + kFffd + "c)",
                                               "stdout:Print(d" + kFffd + ")"}));
}

TEST_F(VornRpcClientTest, ALineThatWouldBuildTooManyValuesEndsApplyWithAClearError) {
  peerAfterAsk([](ScriptedPeer& p) {
    std::string line = R"({"$type":"Response","data":[1,[)";
    // The <= gives kMaxValues + 1 empty objects, so the inner array alone passes the limit,
    // whatever else is counted.
    for (std::size_t i = 0; i <= json::kMaxValues; ++i) line += i == 0 ? "{}" : ",{}";
    p.send(line + "]]}");
  });
  // The payload is also an array where an object belongs, yet the limit is what gets reported, at
  // the root path $ and not at $['data'][1].
  EXPECT_EQ(applyError<json::JsonReadError>(),
            "JSON holds more than " + std::to_string(json::kMaxValues) + " values at $");
  finish();
}

}  // namespace
}  // namespace vorn
