/*
 * Reads the system clocks as plain 64-bit counts and sleeps for a given time.
 */
#include "platform/Clock.hpp"

#include <cerrno>
#include <ctime>

namespace vorn::platform {

int64_t currentTimeMillis() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  // The cast comes before the multiplication so that it is done in 64 bits.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t monotonicNanos() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void sleepMillis(int64_t millis) {
  if (millis <= 0) return;
  // Split because the nanosecond field must stay below one second: 1500 gives 1 s and 500000000
  // ns.
  timespec left{static_cast<time_t>(millis / 1000), static_cast<long>((millis % 1000) * 1000000)};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace vorn::platform
