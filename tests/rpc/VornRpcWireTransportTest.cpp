/*
 * Drives the wire transport against a scripted peer that sends raw bytes or collects the lines
 * that reach it. A script starts with run, join waits for it, and failure and received are looked
 * at only after that. Reads mostly go through the console codec, so skipped lines, parse errors
 * and end of input can be told apart.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "rpc/RpcConsole.hpp"
#include "rpc/ScriptedPeer.hpp"
#include "rpc/VornRpcWireTransport.hpp"
#include "shared/json/Codecs.hpp"

namespace vorn {
namespace {

using testing::ScriptedPeer;

struct Logged {
  std::vector<std::string> lines;
  // The returned function captures this object's address, so the Logged must stay in place and
  // outlive every call made through it.
  std::function<void(const std::string&)> fn() {
    return [this](const std::string& s) { lines.push_back(s); };
  }
};

TEST(VornRpcWireTransportTest, SkipsEmptyLinesAndLogsEndOfInputOnce) {
  ScriptedPeer peer;
  auto transport = peer.transport();
  // Two empty lines come before the message, one ended by \n and one by \r\n. After it come
  // another empty line and a lone \r with no newline, which must also count as empty, not as text
  // to parse.
  peer.run([](ScriptedPeer& p) { p.sendRaw("\n\r\n{\"$type\":\"Print\",\"s\":\"a\"}\n\n\r"); });
  peer.join();
  Logged log;
  EXPECT_EQ(transport->readAndTryToParse(log.fn(), RpcConsole::codec()),
            RpcConsole::Message(RpcConsole::Print{"a"}));
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(transport->readAndTryToParse(log.fn(), RpcConsole::codec()), std::nullopt);
  EXPECT_EQ(log.lines, std::vector<std::string>{"Transport wire broken."});
  EXPECT_EQ(transport->read(), std::nullopt);
}

TEST(VornRpcWireTransportTest, ALineOfBlanksIsAParseErrorAndIsConsumed) {
  ScriptedPeer peer;
  auto transport = peer.transport();
  // Three spaces are not an empty line: they reach the parser and fail there. The second read
  // returns Flush, so the bad line must be off the input by the time the error is thrown.
  peer.run([](ScriptedPeer& p) { p.sendRaw("   \n\"Flush\"\n"); });
  Logged log;
  try {
    transport->readAndTryToParse(log.fn(), RpcConsole::codec());
    FAIL() << "no error";
  } catch (const json::JsonReadError& e) {
    EXPECT_EQ(e.path(), "$");
  }
  EXPECT_EQ(transport->readAndTryToParse(log.fn(), RpcConsole::codec()),
            RpcConsole::Message(RpcConsole::Flush{}));
}

TEST(VornRpcWireTransportTest, WritesOneCompactLinePerMessageWithNonAsciiUnescaped) {
  ScriptedPeer peer;
  auto transport = peer.transport();
  // A raw newline inside the text would end the line early, so control characters must leave as
  // escapes while the UTF-8 bytes pass through as they are.
  transport->writeSerialized(RpcConsole::Message(RpcConsole::Print{"gr\xC3\xBC\xC3\x9F\n\"\\\r"}),
                             RpcConsole::codec());
  transport->write("second");
  peer.run([](ScriptedPeer& p) {
    p.expectLine();
    p.expectLine();
  });
  peer.join();
  EXPECT_EQ(peer.failure(), std::nullopt);
  EXPECT_EQ(peer.received(),
            (std::vector<std::string>{
                "{\"$type\":\"Print\",\"s\":\"gr\xC3\xBC\xC3\x9F\\n\\\"\\\\\\r\"}", "second"}));
}

TEST(VornRpcWireTransportTest, LinesOfConcurrentWritersNeverInterleave) {
  ScriptedPeer peer;
  auto transport = peer.transport();
  constexpr int kThreads = 4, kLines = 200;
  std::vector<std::string> texts;
  for (int t = 0; t < kThreads; ++t)
    texts.push_back(std::string(30000, static_cast<char>('a' + t)));
  // The peer has to read while the writers run: 800 lines of 30000 bytes are about 24 MB, more
  // than a connection is likely to buffer. One letter per thread makes a mixed line visible.
  peer.run([&](ScriptedPeer& p) {
    for (int i = 0; i < kThreads * kLines; ++i) p.expectLine();
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) transport->write(texts[t]);
    });
  }
  for (auto& w : writers) w.join();
  peer.join();
  EXPECT_EQ(peer.failure(), std::nullopt);
  auto lines = peer.received();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  for (const auto& line : lines) {
    EXPECT_TRUE(line == texts[0] || line == texts[1] || line == texts[2] || line == texts[3]);
  }
}

TEST(VornRpcWireTransportTest, WritesToAGonePeerAreSilentAndTheReaderSeesEndOfInput) {
  // Declared outside the block so that the transport outlives the peer, which is destroyed at the
  // closing brace.
  std::unique_ptr<VornRpcWireTransport> transport;
  {
    ScriptedPeer peer;
    transport = peer.transport();
  }
  for (int i = 0; i < 3; ++i) transport->write("lost");
  // The writes above report nothing themselves; the loss shows only when checkError is asked.
  EXPECT_TRUE(transport->checkError());
  Logged log;
  EXPECT_EQ(transport->readAndTryToParse(log.fn(), RpcConsole::codec()), std::nullopt);
  EXPECT_EQ(log.lines, std::vector<std::string>{"Transport wire broken."});
}

TEST(VornRpcWireTransportTest, CloseEndsReadingAndWriting) {
  ScriptedPeer peer;
  auto transport = peer.transport();
  peer.dropClientSide();
  transport->close();
  EXPECT_EQ(transport->read(), std::nullopt);
  transport->write("after close");
  EXPECT_TRUE(transport->checkError());
  peer.run([](ScriptedPeer& p) {
    // Only end of input may arrive here; a line written after close makes the script throw.
    if (!p.expectEnd()) throw std::runtime_error("the closed transport wrote a line");
  });
  peer.join();
  EXPECT_EQ(peer.failure(), std::nullopt);
}

}  // namespace
}  // namespace vorn
