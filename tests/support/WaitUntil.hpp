// Polling with a deadline in tests: no wait in a test may hang it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/Clock.hpp"
#include "platform/Subprocess.hpp"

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

// The child's exit code; a child still running after `limit` is killed and reaped, giving -1.
inline int waitWithDeadline(platform::Subprocess& child,
                            std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  if (auto code = child.waitFor(limit)) return *code;
  child.terminate(true);
  child.wait();
  return -1;
}

}  // namespace vorn::testing
