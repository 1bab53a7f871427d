// Whole texts to a borrowed descriptor: pipes and sockets alike, and a reader that has gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

#include "platform/StreamWriter.hpp"
#include "platform/UniqueFd.hpp"
#include "shared/Error.hpp"

namespace vorn::platform {
namespace {

// {reading end, writing end} of a pipe or of a Unix socket pair.
std::pair<UniqueFd, UniqueFd> channel(bool socket) {
  int fds[2];
  int rc =
      socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) : ::pipe2(fds, O_CLOEXEC);
  EXPECT_EQ(rc, 0);
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

std::string readAll(int fd) {
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

TEST(StreamWriterTest, WritesEveryTextInOrderToPipesAndSockets) {
  for (bool socket : {false, true}) {
    SCOPED_TRACE(socket ? "socket" : "pipe");
    auto [in, out] = channel(socket);
    {
      StreamWriter w(out.get());
      w.writeAll("first\n", "Cannot write");
      w.writeAll("", "Cannot write");
      w.writeAll("second, no line end", "Cannot write");
      EXPECT_EQ(w.fd(), out.get());
    }
    out.reset();  // the writer borrowed it: closing is ours, and it must still be open here
    EXPECT_EQ(readAll(in.get()), "first\nsecond, no line end");
  }
}

TEST(StreamWriterTest, AGoneReaderIsAnErrorNotASignal) {
  // SIGPIPE keeps its default action for the socket, so a send without MSG_NOSIGNAL would end
  // the test; the pipe is written with write(2), which needs it ignored.
  for (bool socket : {true, false}) {
    SCOPED_TRACE(socket ? "socket" : "pipe");
    auto [in, out] = channel(socket);
    in.reset();
    auto old = socket ? ::signal(SIGPIPE, SIG_DFL) : ::signal(SIGPIPE, SIG_IGN);
    StreamWriter w(out.get());
    try {
      w.writeAll("lost", "Cannot write console output");
      ADD_FAILURE() << "no error";
    } catch (const ReaderGone& e) {
      EXPECT_STREQ(e.what(), "Cannot write console output: Broken pipe");
    }
    ::signal(SIGPIPE, old);
  }
}

TEST(StreamWriterTest, AFullDeviceIsAnErrorButNoGoneReader) {
  UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full);
  StreamWriter w(full.get());
  try {
    w.writeAll("lost", "Cannot write to standard output");
    ADD_FAILURE() << "no error";
  } catch (const ReaderGone&) {
    ADD_FAILURE() << "a full device taken for a gone reader";
  } catch (const IoError& e) {
    EXPECT_STREQ(e.what(), "Cannot write to standard output: No space left on device");
  }
}

TEST(StreamWriterTest, AFullNonBlockingPipeIsWaitedForNotAnError) {
  auto [in, out] = channel(false);
  ASSERT_EQ(::fcntl(out.get(), F_SETFL, O_NONBLOCK), 0);
  const std::string big(1 << 20, 'b');  // far more than a pipe holds
  std::string got;
  std::thread reader([&, fd = in.get()] { got = readAll(fd); });
  {
    StreamWriter w(out.get());
    EXPECT_NO_THROW(w.writeAll(big, "Cannot write"));
  }
  out.reset();
  reader.join();
  EXPECT_EQ(got.size(), big.size());
  EXPECT_TRUE(got == big);
}

}  // namespace
}  // namespace vorn::platform
