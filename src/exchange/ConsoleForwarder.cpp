#include "exchange/ConsoleForwarder.hpp"

#include "shared/Error.hpp"

namespace vorn {

namespace {

std::string streamName(int fd) {
  if (fd == 1) return "standard output";
  if (fd == 2) return "standard error";
  return "descriptor " + std::to_string(fd);
}

}  // namespace

ConsoleForwarder::ConsoleForwarder(int fd) : out_(fd), what_("Cannot write to " + streamName(fd)) {}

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

std::optional<std::string> ConsoleForwarder::writeFailure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

void ConsoleForwarder::writeOut(std::string_view text) noexcept {
  if (failed_) return;  // dropped: see flush()
  try {
    out_.writeAll(text, what_.c_str());
  } catch (const platform::ReaderGone&) {
    failed_ = true;  // the reader stopped early (`| head`): silently, as coreutils do
  } catch (const Error& e) {
    failed_ = true;
    failure_ = e.message();
  }
}

}  // namespace vorn
