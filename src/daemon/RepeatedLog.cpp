/*
 * Thins out repeated log lines by keeping a last-written time and a pending count for each exact
 * text. Counts leave only through writeRepeat, on a late enough repeat or on flush. No timer runs,
 * so a count stays pending until one of those calls.
 */
#include "daemon/RepeatedLog.hpp"

#include "platform/Clock.hpp"

namespace vorn::ServerLauncher {

namespace {
constexpr int64_t kRepeatIntervalMillis = 1000;
}

RepeatedLog::RepeatedLog(LogFn log, ClockFn clock)
    : log_(std::move(log)), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return platform::monotonicNanos() / 1000000; };
}

void RepeatedLog::operator()(const std::string& message) {
  const int64_t now = clock_();
  auto it = seen_.find(message);
  if (it == seen_.end()) {
    seen_.emplace(message, Seen{now});
    order_.push_back(message);
    log_(message);
    return;
  }
  // Written at 0 ms and repeated at 400 and 1000 ms, a message gets one more line, with count 2.
  ++it->second.unwritten;
  if (now - it->second.lastWritten >= kRepeatIntervalMillis) writeRepeat(message, it->second, now);
}

void RepeatedLog::flush() {
  const int64_t now = clock_();
  for (const std::string& message : order_) {
    Seen& seen = seen_.at(message);
    if (seen.unwritten > 0) writeRepeat(message, seen, now);
  }
}

void RepeatedLog::writeRepeat(const std::string& message, Seen& seen, int64_t now) {
  const int64_t count = seen.unwritten;
  // Reset before the write, so a log function that throws cannot get the same count twice.
  seen.unwritten = 0;
  seen.lastWritten = now;
  log_(message + " (repeated " + std::to_string(count) + (count == 1 ? " time)" : " times)"));
}

}  // namespace vorn::ServerLauncher
