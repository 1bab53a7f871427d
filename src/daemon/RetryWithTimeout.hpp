// Repeats an attempt until it yields a value or a time limit on the monotonic clock passes.
#pragma once

#include <cxxabi.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "platform/Clock.hpp"
#include "shared/Error.hpp"

namespace vorn::ServerLauncher {

// The first value an attempt yields. No value: run again at once. VornException: raised at
// once. Any other error: remembered, 1 ms pause, run again. The limit is checked before each
// attempt only; at the end raises RuntimeError "<message> (timeout was <limit>ms)" with the
// last remembered error as cause. A limit of 0 or less runs no attempt. `deadlineNanos`, a time
// on the monotonic clock, ends the retry in the same way when it comes first: a retry nested in
// an attempt of an outer one never outlasts the outer limit.
template <class T>
T retryWithTimeout(int64_t timeoutMillis, const std::string& message,
                   const std::function<std::optional<T>()>& attempt,
                   std::optional<int64_t> deadlineNanos = std::nullopt) {
  const int64_t start = platform::monotonicNanos();
  std::exception_ptr lastError;
  auto timeLeft = [&] {
    const int64_t now = platform::monotonicNanos();
    return now - start < timeoutMillis * 1000000 && (!deadlineNanos || now < *deadlineNanos);
  };
  while (timeLeft()) {
    try {
      if (auto value = attempt()) return std::move(*value);
    } catch (const VornException&) {
      throw;
    } catch (const abi::__forced_unwind&) {
      throw;  // thread cancellation must unwind
    } catch (...) {
      lastError = std::current_exception();
      platform::sleepMillis(1);
    }
  }
  throw RuntimeError(message + " (timeout was " + std::to_string(timeoutMillis) + "ms)", lastError);
}

}  // namespace vorn::ServerLauncher
