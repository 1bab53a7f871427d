// Clocks and sleeping. Wall-clock time for deadlines that the system states in calendar terms,
// the monotonic clock for elapsed-time limits.
#pragma once

#include <cstdint>

namespace vorn::platform {

// Milliseconds since the epoch, from the wall clock.
int64_t currentTimeMillis();
// Nanoseconds on the monotonic clock; only differences mean anything.
int64_t monotonicNanos();
// Sleeps at least `millis` ms (nothing for 0 or less); resumes after signals.
void sleepMillis(int64_t millis);

}  // namespace vorn::platform
