// Handles of operating-system processes by id, with the start time computed the way the Java
// runtime computes it, so that the daemon's lock files (which carry its own value) compare.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vorn::platform {

// The start time of process `pid` in ms since the epoch: btime of /proc/stat times 1000 plus
// field 22 of /proc/PID/stat times 1000 divided by the clock ticks per second. Absent when it
// cannot be read or is not positive.
std::optional<int64_t> processStartTime(int64_t pid);

// Whether the system has a live entry for `pid`. A zombie (ended, not yet reaped by its
// parent) counts as ended: it runs no code and holds nothing.
bool processExists(int64_t pid);

// This process's id.
int64_t currentPid();

// A process id plus the start time seen when the handle was made.
struct ProcessHandle {
  int64_t pid = 0;
  std::optional<int64_t> startTime;

  // The calling process.
  static ProcessHandle current();
  // The live process with that id, or nullopt when there is none.
  static std::optional<ProcessHandle> of(int64_t pid);

  // The process still exists and, when both start times are known, it is the same process
  // (its id was not reused).
  bool isAlive() const;

  // Equal ids, and equal start times unless one of them is absent.
  friend bool operator==(const ProcessHandle& a, const ProcessHandle& b) {
    return a.pid == b.pid && (!a.startTime || !b.startTime || *a.startTime == *b.startTime);
  }
  // The process id in decimal.
  std::string toString() const { return std::to_string(pid); }
};

}  // namespace vorn::platform
