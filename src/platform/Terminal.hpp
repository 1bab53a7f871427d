// Questions to the terminal: whether a standard stream is one, and its window size. Asked
// directly through the kernel, so no native terminal library is needed for either.
#pragma once

#include <optional>

namespace vorn::platform {

// Whether `fd` refers to a terminal.
bool isTerminal(int fd);

struct WindowSize {
  int columns = 0;
  int rows = 0;
  bool operator==(const WindowSize&) const = default;
};

// The window size of the terminal on `fd` (TIOCGWINSZ); nullopt when `fd` is no terminal, the
// query fails, or the terminal reports no columns (a size of 0x0 is "unknown", not a size).
std::optional<WindowSize> windowSize(int fd);

}  // namespace vorn::platform
