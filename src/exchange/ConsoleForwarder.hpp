// The launcher's end of the daemon's console records: text for one of our standard streams,
// written with write(2) through a small buffer of our own (no iostreams), so a terminal, a
// pipe or a file sees each line as soon as its line feed arrives.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "platform/StreamWriter.hpp"

namespace vorn {

class ConsoleForwarder {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  // Writes to `fd` (1 or 2), which it does not own.
  explicit ConsoleForwarder(int fd) : out_(fd) {}
  ConsoleForwarder(const ConsoleForwarder&) = delete;
  ConsoleForwarder& operator=(const ConsoleForwarder&) = delete;
  // Pushes out what is still held, so nothing is lost.
  ~ConsoleForwarder() { flush(); }

  // Takes `text` unchanged (no line end added); everything held is written once it holds a
  // line feed, or when the buffer is full.
  void print(std::string_view text);
  // Writes everything held. A stream that cannot be written (closed, full disk) drops the
  // text, as a console stream does: the daemon's reply still decides the exit code.
  void flush() noexcept;

 private:
  void flushLocked() noexcept;
  void writeOut(std::string_view text) noexcept;
  platform::StreamWriter out_;  // guarded by mutex_
  std::mutex mutex_;            // the driver's test hook may forward from a second thread
  std::string held_;
};

}  // namespace vorn
