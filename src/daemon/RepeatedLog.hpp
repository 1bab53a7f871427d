// A log function that keeps polling loops from flooding the launcher log: a run of lines that
// keeps coming back (one line, or the few lines of one pass of a loop) is written once, then at
// most once a second with its counts, and the counts are written before whatever comes next.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vorn::ServerLauncher {

class RepeatedLog {
 public:
  using LogFn = std::function<void(const std::string&)>;
  using ClockFn = std::function<int64_t()>;  // milliseconds, only differences matter

  // Writes through `log`; `clock` defaults to the monotonic clock.
  explicit RepeatedLog(LogFn log, ClockFn clock = {});

  // Lines are grouped into runs. A line not in the current run joins it and is written, as
  // long as no line of the run has come back yet. A line of the run that comes back is
  // counted, and written as "<message> (repeated N times)" once 1000 ms have passed since it
  // was last written; N counts the occurrences since then, this one included. A new line after
  // a line came back ends the run: the run's counts are written first, then the line, which
  // starts the next run. So the log keeps the order in which things happened.
  void operator()(const std::string& message);

  // Writes the "(repeated N times)" line of every line of the run with uncounted occurrences,
  // in the order they were first written.
  void flush();

  // The log function of this object (it must outlive the function).
  LogFn asLogFn() {
    return [this](const std::string& m) { (*this)(m); };
  }

 private:
  struct Seen {
    std::string message;
    int64_t lastWritten;
    int64_t unwritten = 0;
  };
  void writeRepeat(Seen& seen, int64_t now);

  LogFn log_;
  ClockFn clock_;
  std::vector<Seen> run_;  // a few lines: one pass of a polling loop
  bool repeating_ = false;
};

}  // namespace vorn::ServerLauncher
