#include "exchange/ConsoleForwarder.hpp"

#include "shared/Error.hpp"

namespace vorn {

void ConsoleForwarder::print(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The common case, whole lines with nothing held, is written at once (nothing copied) and
  // without a search of the text: a text that ends a line holds a line feed.
  if (held_.empty() && !text.empty() && (text.back() == '\n' || text.size() >= kBufferSize)) {
    writeOut(text);
    return;
  }
  bool lineEnd = text.find('\n') != std::string_view::npos;
  if (held_.empty() && lineEnd) {
    writeOut(text);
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
