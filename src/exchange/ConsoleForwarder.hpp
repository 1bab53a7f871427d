// The launcher's end of the daemon's console records: text for one of our standard streams,
// written with write(2) through a small buffer of our own (no iostreams), so a terminal, a
// pipe or a file sees each line as soon as its line feed arrives.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/StreamWriter.hpp"

namespace vorn {

class ConsoleForwarder {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  // Writes to `fd` (1 or 2), which it does not own.
  explicit ConsoleForwarder(int fd);
  ConsoleForwarder(const ConsoleForwarder&) = delete;
  ConsoleForwarder& operator=(const ConsoleForwarder&) = delete;
  // Pushes out what is still held, so nothing is lost.
  ~ConsoleForwarder() { flush(); }

  // Takes `text` unchanged (no line end added); everything held is written once it holds a
  // line feed, or when the buffer is full.
  void print(std::string_view text);
  // Writes everything held. A stream that cannot be written (a reader that has gone, a full
  // disk) drops the text, this and all that follows, as a console stream does; the driver
  // reports the failure once the daemon has replied.
  void flush() noexcept;
  // The first write failure other than a gone reader, as "Cannot write to standard output:
  // <system error>" ("standard error", or "descriptor N" for another fd); none so far: nullopt.
  std::optional<std::string> writeFailure() const;

 private:
  void flushLocked() noexcept;
  void writeOut(std::string_view text) noexcept;
  platform::StreamWriter out_;  // guarded by mutex_
  mutable std::mutex mutex_;    // the driver's test hook may forward from a second thread
  std::string held_;
  std::string what_;     // "Cannot write to <stream>"
  bool failed_ = false;  // nothing is written once a write failed
  std::optional<std::string> failure_;
};

}  // namespace vorn
