/*
 * Joins small pieces of text into larger writes under one mutex. Text skips the buffer only while
 * that is empty, which keeps output in call order. A failed write ends in writeOut.
 */
#include "exchange/ConsoleForwarder.hpp"

#include "shared/Error.hpp"

namespace vorn {

void ConsoleForwarder::print(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Searching the new piece is enough: held text never contains a line feed, as one would have
  // flushed it.
  bool lineEnd = text.find('\n') != std::string_view::npos;
  if (held_.empty() && (lineEnd || text.size() >= kBufferSize)) {
    writeOut(text);  // the common case: whole lines, one write each, nothing copied
    return;
  }
  held_.append(text);
  if (lineEnd || held_.size() >= kBufferSize) flushLocked();
}

void ConsoleForwarder::flush() noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  flushLocked();
}

void ConsoleForwarder::flushLocked() noexcept {
  if (held_.empty()) return;
  writeOut(held_);
  held_.clear();
}

void ConsoleForwarder::writeOut(std::string_view text) noexcept {
  try {
    out_.writeAll(text, "Cannot write console output");
  } catch (const Error&) {
    // Dropped: see flush().
  }
}

}  // namespace vorn
