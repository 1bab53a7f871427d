/*
 * Checks when ConsoleForwarder writes to its descriptor and what it keeps of a failed write. Two
 * tests drain a pipe after each step, so an empty result shows that the text is still held. The
 * other two use a pipe without a reader and /dev/full, because a lost reader is not reported as a
 * failure while a full device is.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>

#include "exchange/ConsoleForwarder.hpp"

namespace vorn {
namespace {

// A pipe whose reading end never blocks: what has been written so far, and nothing more.
class PipeProbe {
 public:
  PipeProbe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_ = fds[0];
    write_ = fds[1];
    ::fcntl(read_, F_SETFL, O_NONBLOCK);
  }
  ~PipeProbe() {
    ::close(read_);
    ::close(write_);
  }
  int writeFd() const { return write_; }
  // The writing end stays open, so an emptied pipe gives EAGAIN rather than end of file; a
  // blocking read would hang here.
  std::string drain() {
    std::string out;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(read_, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }

 private:
  int read_ = -1;
  int write_ = -1;
};

TEST(ConsoleForwarderTest, HoldsTextUntilALineFeedOrFlush) {
  PipeProbe pipe;
  ConsoleForwarder f(pipe.writeFd());
  f.print("no line end");
  EXPECT_EQ(pipe.drain(), "");
  f.print(" yet\nand a tail");  // a line feed pushes out everything held, the tail included
  EXPECT_EQ(pipe.drain(), "no line end yet\nand a tail");
  f.print("partial");
  f.flush();
  EXPECT_EQ(pipe.drain(), "partial");
  f.print("whole line\n");
  EXPECT_EQ(pipe.drain(), "whole line\n");
  f.flush();
  EXPECT_EQ(pipe.drain(), "");
}

TEST(ConsoleForwarderTest, AFullBufferIsWrittenAndTheRestOnDestruction) {
  PipeProbe pipe;
  // Ten bytes over the buffer and no line feed, so size alone must force the write. The text has
  // to fit in the pipe, as nothing drains it during print.
  std::string big(ConsoleForwarder::kBufferSize + 10, 'x');
  {
    ConsoleForwarder f(pipe.writeFd());
    f.print(big);
    EXPECT_EQ(pipe.drain(), big);
    f.print("held");
    // With the 4 held bytes this exceeds the buffer, and the held text must come out first.
    f.print(std::string(ConsoleForwarder::kBufferSize, 'y'));
    EXPECT_EQ(pipe.drain(), "held" + std::string(ConsoleForwarder::kBufferSize, 'y'));
    // Only the destructor at the end of this scope writes this; the pipe outlives it.
    f.print("last words");
    EXPECT_EQ(pipe.drain(), "");
  }
  EXPECT_EQ(pipe.drain(), "last words");
}

TEST(ConsoleForwarderTest, AGoneReaderDropsTheTextSilently) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);  // nobody reads: writes fail with EPIPE (SIGPIPE ignored below)
  // The old handler returns only after the forwarder is destroyed, since its destructor may write
  // as well.
  auto old = ::signal(SIGPIPE, SIG_IGN);
  {
    ConsoleForwarder f(fds[1]);
    f.print("lost\n");
    f.print("also lost");
    f.flush();
    EXPECT_EQ(f.writeFailure(), std::nullopt);
  }
  ::signal(SIGPIPE, old);
  ::close(fds[1]);
}

TEST(ConsoleForwarderTest, AnotherWriteFailureIsKeptAndLaterTextDropped) {
  int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  const std::string expected =
      "Cannot write to descriptor " + std::to_string(full) + ": No space left on device";
  // The first text already fails in print, at its line feed; the second is held and fails in
  // flush.
  for (const char* first : {"a whole line\n", "held text"}) {
    SCOPED_TRACE(first);
    ConsoleForwarder f(full);
    EXPECT_EQ(f.writeFailure(), std::nullopt);
    f.print(first);
    f.flush();
    EXPECT_EQ(f.writeFailure(), expected);
    f.print("more\n");
    EXPECT_EQ(f.writeFailure(), expected);
  }
  ::close(full);
}

}  // namespace
}  // namespace vorn
