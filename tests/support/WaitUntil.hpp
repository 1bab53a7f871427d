// Polling with a deadline in tests: no wait in a test may hang it.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/Clock.hpp"

namespace vorn::testing {

// Polls `done` every 2 ms until it holds or `millis` have passed; returns whether it held.
inline bool waitUntil(const std::function<bool()>& done, int64_t millis = 20000) {
  const int64_t end = platform::currentTimeMillis() + millis;
  while (platform::currentTimeMillis() < end) {
    if (done()) return true;
    platform::sleepMillis(2);
  }
  return done();
}

}  // namespace vorn::testing
