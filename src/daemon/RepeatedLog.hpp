// A log function that keeps polling loops from flooding the launcher log: each distinct
// message is written the first time, then at most once a second while it keeps coming back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vorn::ServerLauncher {

class RepeatedLog {
 public:
  using LogFn = std::function<void(const std::string&)>;
  using ClockFn = std::function<int64_t()>;  // milliseconds, only differences matter

  // Writes through `log`; `clock` defaults to the monotonic clock.
  explicit RepeatedLog(LogFn log, ClockFn clock = {});

  // A message not seen before is written as it is. One seen before is counted, and written
  // as "<message> (repeated N times)" once 1000 ms have passed since it was last written; N
  // counts the occurrences since then, this one included.
  void operator()(const std::string& message);

  // Writes the "(repeated N times)" line of every message with uncounted occurrences, in the
  // order the messages were first seen.
  void flush();

  // The log function of this object (it must outlive the function).
  LogFn asLogFn() {
    return [this](const std::string& m) { (*this)(m); };
  }

 private:
  struct Seen {
    int64_t lastWritten;
    int64_t unwritten = 0;
  };
  void writeRepeat(const std::string& message, Seen& seen, int64_t now);

  LogFn log_;
  ClockFn clock_;
  std::unordered_map<std::string, Seen> seen_;
  std::vector<std::string> order_;  // messages in first-seen order, for flush
};

}  // namespace vorn::ServerLauncher
