/*
 * Asks the kernel about pending input, and reads it, with one system call per question. Failures
 * become IoError, except for EINTR, which the poll and read loops retry. The calls keep no state
 * between them, so an answer holds only until someone else reads the same descriptor.
 */
#include "platform/InputAvailable.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileIo.hpp"
#include "platform/UniqueFd.hpp"
#include "shared/Error.hpp"

namespace vorn::platform {

int bytesAvailable(int fd) {
  int n = 0;
  if (::ioctl(fd, FIONREAD, &n) != 0) {
    throw IoError(systemErrorText("Cannot ask how much input is available", errno));
  }
  return n;
}

bool readableNow(int fd) {
  struct pollfd p = {fd, POLLIN, 0};
  for (;;) {
    int rc = ::poll(&p, 1, 0);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) throw IoError(systemErrorText("Cannot poll the input", errno));
    // poll reports a bad descriptor in revents and not through errno, so EBADF is supplied by
    // hand.
    if (p.revents & POLLNVAL) throw IoError(systemErrorText("Cannot poll the input", EBADF));
    // A hung-up or failed descriptor is "readable" too: the read reports the end or the error.
    return rc > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  }
}

std::optional<std::size_t> readSome(int fd, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n > 0) return static_cast<std::size_t>(n);
    // A zero return means end of input only if bytes were asked for; with size 0 it says nothing
    // about the end.
    if (n == 0) return size == 0 ? std::optional<std::size_t>(0) : std::nullopt;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    throw IoError(systemErrorText("Cannot read the input", errno));
  }
}

}  // namespace vorn::platform
