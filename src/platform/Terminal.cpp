/*
 * Reports a descriptor's terminal status and window size afresh at each call, so a resize shows in
 * the next answer.
 */
#include "platform/Terminal.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

namespace vorn::platform {

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

std::optional<WindowSize> windowSize(int fd) {
  struct winsize size {};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return WindowSize{size.ws_col, size.ws_row};
}

}  // namespace vorn::platform
