/*
 * Looks each message up in the current run by exact text: a match is counted and at times
 * summarised, while a new message is logged at once.
 */
#include "daemon/RepeatedLog.hpp"

#include <algorithm>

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
  auto it = std::find_if(run_.begin(), run_.end(),
                         [&](const Seen& seen) { return seen.message == message; });
  if (it != run_.end()) {
    repeating_ = true;
    ++it->unwritten;
    // Written at 0 ms and back at 400, 999 and 1000, a line is logged again only at 1000, as
    // "(repeated 3 times)".
    if (now - it->lastWritten >= kRepeatIntervalMillis) writeRepeat(*it, now);
    return;
  }
  if (repeating_) {
    // Must precede the clear, which discards counts still pending.
    flush();
    run_.clear();
    repeating_ = false;
  }
  run_.push_back(Seen{message, now});
  log_(message);
}

void RepeatedLog::flush() {
  const int64_t now = clock_();
  for (Seen& seen : run_) {
    if (seen.unwritten > 0) writeRepeat(seen, now);
  }
}

void RepeatedLog::writeRepeat(Seen& seen, int64_t now) {
  const int64_t count = seen.unwritten;
  // Reset before logging, so if the log throws, a later flush does not write this count again.
  seen.unwritten = 0;
  seen.lastWritten = now;
  log_(seen.message + " (repeated " + std::to_string(count) + (count == 1 ? " time)" : " times)"));
}

}  // namespace vorn::ServerLauncher
