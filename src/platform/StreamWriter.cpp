#include "platform/StreamWriter.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileIo.hpp"

namespace vorn::platform {

namespace {

// A descriptor that another process made non-blocking (a shared terminal, say) refuses a write
// while it is full; waiting for room loses nothing.
void waitUntilWritable(int fd, const char* what) {
  struct pollfd p = {fd, POLLOUT, 0};
  while (::poll(&p, 1, -1) < 0) {
    if (errno != EINTR) throw IoError(systemErrorText(what, errno));
  }
}

}  // namespace

void StreamWriter::writeAll(std::string_view data, const char* what) {
  while (!data.empty()) {
    ssize_t n = socket_ ? ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL)
                        : ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (socket_ && errno == ENOTSOCK) {
        socket_ = false;
        continue;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        waitUntilWritable(fd_, what);
        continue;
      }
      if (errno == EPIPE) throw ReaderGone(systemErrorText(what, errno));
      throw IoError(systemErrorText(what, errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace vorn::platform
