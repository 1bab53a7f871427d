// The standard-input poll over real pipes: it never waits, hands over at most 4096 bytes at a
// time, and reports the end of input when the input has ended or fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "exchange/DaemonRpc.hpp"
#include "platform/LineIo.hpp"
#include "platform/UniqueFd.hpp"

namespace vorn {
namespace {

using DaemonRpc::pollInput;
using DaemonRpc::StdinResult;

struct Pipe {
  platform::UniqueFd readEnd, writeEnd;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
  }
  void write(const std::string& bytes) {
    platform::writeAllToFd(writeEnd.get(), bytes, "test pipe");
  }
};

TEST(PollInputTest, NothingPendingGivesNoBytesWithoutWaitingOrEnding) {
  Pipe in;  // the write end stays open: a read would block, so the poll must not read
  EXPECT_EQ(pollInput(in.readEnd.get()), (StdinResult{{}, false}));
  in.write("x");
  EXPECT_EQ(pollInput(in.readEnd.get()), (StdinResult{{'x'}, false}));
}

TEST(PollInputTest, MoreThan4096PendingBytesComeInPollsOfAtMost4096) {
  Pipe in;
  std::string sent;
  for (int i = 0; i < 5000; ++i) sent.push_back(static_cast<char>(i % 256));
  in.write(sent);
  std::vector<uint8_t> expected(sent.begin(), sent.end());
  StdinResult first = pollInput(in.readEnd.get());
  EXPECT_EQ(first, (StdinResult{{expected.begin(), expected.begin() + 4096}, false}));
  StdinResult second = pollInput(in.readEnd.get());
  EXPECT_EQ(second, (StdinResult{{expected.begin() + 4096, expected.end()}, false}));
  EXPECT_EQ(pollInput(in.readEnd.get()), (StdinResult{{}, false}));
}

TEST(PollInputTest, TheEndOfInputIsReportedOnceThePendingBytesAreTaken) {
  Pipe in;
  in.write("abc");
  in.writeEnd.reset();
  EXPECT_EQ(pollInput(in.readEnd.get()), (StdinResult{{'a', 'b', 'c'}, false}));
  EXPECT_EQ(pollInput(in.readEnd.get()), (StdinResult{{}, true}));
  EXPECT_EQ(pollInput(in.readEnd.get()), (StdinResult{{}, true}));
}

TEST(PollInputTest, AClosedOrFailingInputCountsAsEnded) {
  Pipe in;
  const int closedFd = in.readEnd.get();
  in.readEnd.reset();
  EXPECT_EQ(pollInput(closedFd), (StdinResult{{}, true}));

  // /dev/null cannot say how much it holds.
  platform::UniqueFd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(devNull);
  EXPECT_EQ(pollInput(devNull.get()), (StdinResult{{}, true}));

  // A descriptor open for writing only fails on reading.
  Pipe out;
  out.write("pending");
  EXPECT_EQ(pollInput(out.writeEnd.get()), (StdinResult{{}, true}));
}

}  // namespace
}  // namespace vorn
