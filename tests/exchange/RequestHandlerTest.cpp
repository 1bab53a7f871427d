// The daemon exchange's client as createClient builds it, over a real socket pair whose far
// end is a scripted peer: the Initialize line, then each kind of daemon request answered by the
// request handler with the real standard-input poll and subprocess runner.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "exchange/DaemonRpc.hpp"
#include "platform/LineIo.hpp"
#include "platform/UniqueFd.hpp"
#include "rpc/ScriptedPeer.hpp"

namespace vorn {
namespace {

using namespace DaemonRpc;
using testing::ScriptedPeer;

// What the Initialize value in start() looks like on the wire. It is compared as text, so field
// order and empty fields count, and a change to one needs the same change to the other.
const char* const kInitLine =
    R"({"interactive":false,"clientPid":42,"clientVornVersion":"1.4.0","clientJavaVersion":"",)"
    R"("clientJvmOpts":[],"args":["compile"],"env":{"A":"1"},"userSpecifiedProperties":{},)"
    R"("vornRepositories":[]})";
const char* const kAskLine = R"({"$type":"Ask","data":{"$type":"RunCommand"}})";

// Puts a pipe in place of this process's standard input for the life of the value.
class StdinFromPipe {
 public:
  // dup keeps the original input open under another number for the destructor to put back. The
  // copy that dup2 makes at 0 is not close-on-exec, unlike the pipe's own ends.
  StdinFromPipe() : saved_(::dup(0)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0 || ::dup2(fds[0], 0) < 0) {
      throw std::runtime_error("cannot replace standard input");
    }
    ::close(fds[0]);
    writeEnd_.reset(fds[1]);
  }
  ~StdinFromPipe() {
    if (saved_) {
      ::dup2(saved_.get(), 0);
    } else {
      ::close(0);
    }
  }
  void write(const std::string& bytes) {
    platform::writeAllToFd(writeEnd_.get(), bytes, "test stdin");
  }
  // Pending bytes can still be read after this; only then does the reader see the end of input.
  void closeWriteEnd() { writeEnd_.reset(); }

 private:
  platform::UniqueFd saved_;
  platform::UniqueFd writeEnd_;
};

// A test calls start(), gives peer_ its script, then calls answers(), which drives the exchange
// and checks the two opening lines, leaving the test only the replies to compare.
class RequestHandlerTest : public ::testing::Test {
 protected:
  void start(RunSubprocessFn runner = defaultRunSubprocessWithStreams()) {
    Initialize init{false, 42, "1.4.0", "", {}, {"compile"}, EnvMap{{"A", "1"}}, {}, {}};
    // Tags each console message with its stream, so events_ shows both the order and the origin,
    // as in "stdout:Print(out)".
    auto console = [this](const char* stream) {
      return [this, stream](const RpcConsole::Message& m) {
        events_.push_back(std::string(stream) + ":" + RpcConsole::toString(m));
      };
    };
    client_ = createClient(init, peer_.dupClientSide(), peer_.dupClientSide(), console("stdout"),
                           console("stderr"), std::move(runner));
    // The client has its own duplicates. A copy kept open here would stop the peer from seeing a
    // hang-up when the client closes.
    peer_.dropClientSide();
  }

  // A peer that reads the Initialize and Ask lines, then asks each of `requests` in turn
  // (reading the answer before the next) and finally answers RunCommand with exit code 0.
  void peerAsking(std::vector<std::string> requests) {
    // The script owns the requests, because it is still running after this method has returned.
    peer_.run([requests = std::move(requests)](ScriptedPeer& p) {
      p.expectLine();
      p.expectLine();
      for (const auto& r : requests) {
        p.send(R"({"$type":"Ask","data":)" + r + "}");
        p.expectLine();
      }
      p.send(R"({"$type":"Response","data":[1,{"exitCode":0}]})");
    });
  }

  // Runs the command, closes the client and returns the answers the peer read after the Ask.
  std::vector<std::string> answers() {
    // apply returns only when the peer sends its Response, so the daemon's requests are answered
    // during this call.
    EXPECT_EQ(client_->apply(RunCommand{}).exitCode, 0);
    client_->close();
    // Joining first makes the received lines and the failure final before they are read.
    peer_.join();
    EXPECT_EQ(peer_.failure(), std::nullopt);
    auto lines = peer_.received();
    EXPECT_GE(lines.size(), 2u);
    // EXPECT_GE records a failure but does not stop the function, so this return keeps the
    // indexing below in range.
    if (lines.size() < 2) return {};
    EXPECT_EQ(lines[0], kInitLine);
    EXPECT_EQ(lines[1], kAskLine);
    return {lines.begin() + 2, lines.end()};
  }

  // Members are destroyed in reverse order: the client goes before events_, which its console
  // callbacks write to, and standard input is restored last.
  StdinFromPipe stdin_;
  ScriptedPeer peer_;
  std::vector<std::string> events_;
  std::unique_ptr<Client> client_;
};

// The first element of data marks the outcome: 1 comes before a value, 0 before an error.
std::string valueReply(const std::string& value) {
  return R"({"$type":"Response","data":[1,)" + value + "]}";
}

TEST_F(RequestHandlerTest, EachRequestKindIsAnsweredBeforeTheNextIsRead) {
  // Written before the client starts, so both bytes are already pending at the first poll; "hi"
  // comes back as 104 and 105.
  stdin_.write("hi");
  start();
  peer_.run([](ScriptedPeer& p) {
    p.expectLine();
    p.expectLine();
    p.send(R"({"$type":"Stdout","msg":{"$type":"Print","s":"out"}})");
    p.send(R"({"$type":"Ask","data":{"$type":"PollStdin"}})");
    p.expectLine();
    p.send(R"({"$type":"Ask","data":{"$type":"GetTerminalDims"}})");
    p.expectLine();
    p.send(
        R"({"$type":"Ask","data":{"$type":"RunSubprocess","config":{"cmd":["/bin/sh","-c","exit 7"],"env":{},"cwd":"/"}}})");
    p.expectLine();
    p.send(R"({"$type":"Stderr","msg":"Flush"})");
    p.send(R"({"$type":"Ask","data":{"$type":"PollStdin"}})");
    p.expectLine();
    p.send(R"({"$type":"Response","data":[1,{"exitCode":0}]})");
  });
  auto lines = answers();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], valueReply(R"({"bytes":[104,105]})"));
  // The size itself belongs to the terminal-size code; here only that it was answered.
  EXPECT_EQ(lines[1].rfind(R"({"$type":"Response","data":[1,{"width":)", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], valueReply(R"({"exitCode":7})"));
  // The pipe is drained but its write end is still open, so the answer has no bytes and no eof
  // mark.
  EXPECT_EQ(lines[3], valueReply(R"({"bytes":[]})"));
  EXPECT_EQ(events_, (std::vector<std::string>{"stdout:Print(out)", "stderr:Flush"}));
}

// The write end is closed before the first poll, yet that poll returns only the pending "z" (122).
// The end is reported by the next one, which finds nothing left.
TEST_F(RequestHandlerTest, PollingAnEndedStandardInputAnswersEndOfInput) {
  stdin_.write("z");
  stdin_.closeWriteEnd();
  start();
  peerAsking({R"({"$type":"PollStdin"})", R"({"$type":"PollStdin"})"});
  EXPECT_EQ(answers(), (std::vector<std::string>{valueReply(R"({"bytes":[122]})"),
                                                 valueReply(R"({"bytes":[],"eof":true})")}));
}

// A null config and a program that cannot be found both give an ordinary value with exit code 1,
// not an error response. The third request uses the long type name and a timeout, and its exit
// code 2 shows that it reached the shell.
TEST_F(RequestHandlerTest, RunSubprocessGoesToTheRunnerAndAFailedStartIsExitCodeOne) {
  start();
  peerAsking({
      R"({"$type":"RunSubprocess","config":null})",
      R"({"$type":"RunSubprocess","config":{"cmd":["vorn-no-such-program"],"env":{},"cwd":"/"}})",
      R"({"$type":"vorn.launcher.DaemonRpc.ServerToClient.RunSubprocess","config":{"cmd":["/bin/sh","-c","exit 2"],"env":{},"cwd":"/","timeoutMillis":20000}})",
  });
  EXPECT_EQ(answers(), (std::vector<std::string>{valueReply(R"({"exitCode":1})"),
                                                 valueReply(R"({"exitCode":1})"),
                                                 valueReply(R"({"exitCode":2})")}));
}

// The same request is sent twice. The runner throws on the first, which is answered with outcome
// 0, the class name and the message; the second gets exit code 9, so the error did not end the
// exchange.
TEST_F(RequestHandlerTest, AFailingRunnerIsAnsweredWithItsErrorAndTheExchangeGoesOn) {
  // The runner holds this by reference; answers() closes the client before it goes out of scope.
  std::vector<RunSubprocess> seen;
  start([&](const RunSubprocess& r) -> SubprocessResult {
    seen.push_back(r);
    if (seen.size() == 1) throw IllegalState("cannot run");
    return SubprocessResult{9};
  });
  const std::string request =
      R"({"$type":"RunSubprocess","config":{"cmd":["x"],"env":{"K":"V"},"cwd":"/w"}})";
  peerAsking({request, request});
  EXPECT_EQ(
      answers(),
      (std::vector<std::string>{
          R"({"$type":"Response","data":[0,{"exceptions":[{"clsName":"vorn::IllegalState","msg":"cannot run","stack":[]}]}]})",
          valueReply(R"({"exitCode":9})")}));
  ASSERT_EQ(seen.size(), 2u);
  // The config reaches the runner decoded, and without a timeout in the JSON it equals one built
  // from command, environment and folder alone.
  EXPECT_EQ(seen[0].config, (LauncherSubprocess::Config{{"x"}, EnvMap{{"K", "V"}}, "/w"}));
}

// The script ends after the two opening lines without a Response. apply must then throw instead of
// waiting, so this test cannot use answers(), which expects an exit code.
TEST_F(RequestHandlerTest, ADaemonThatHangsUpEndsTheRunWithTheTransportsName) {
  start();
  peer_.run([](ScriptedPeer& p) {
    p.expectLine();
    p.expectLine();
  });
  try {
    client_->apply(RunCommand{});
    ADD_FAILURE() << "no error";
  } catch (const IllegalState& e) {
    EXPECT_STREQ(e.what(), "Vorn daemon terminated unexpectedly. Connection DaemonRpcClient");
  }
  client_->close();
  peer_.join();
  EXPECT_EQ(peer_.failure(), std::nullopt);
}

}  // namespace
}  // namespace vorn
