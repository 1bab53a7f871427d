// Which raised errors an operation may capture. Fatal, and never captured: std::bad_alloc (and
// its kind) and anything not derived from std::exception (thread-cancellation unwinds among
// them). Everything else is captured as is, VornException and SerializedException included.
#pragma once

#include <exception>
#include <new>
#include <type_traits>
#include <utility>
#include <variant>

namespace vorn::NonFatal {

// True when the error may be captured; false for a null pointer and for fatal errors.
bool isNonFatal(const std::exception_ptr& error);

// Outcome of `Try`: the action's value (std::monostate for a void action) or the error it raised.
template <class T>
class TryResult {
 public:
  static TryResult success(T value) { return TryResult(std::in_place_index<0>, std::move(value)); }
  static TryResult failure(std::exception_ptr error) {
    return TryResult(std::in_place_index<1>, std::move(error));
  }

  bool isSuccess() const { return v_.index() == 0; }
  bool isFailure() const { return v_.index() == 1; }
  // The value; rethrows the captured error on a failure.
  const T& get() const& {
    if (isFailure()) std::rethrow_exception(std::get<1>(v_));
    return std::get<0>(v_);
  }
  T get() && {
    if (isFailure()) std::rethrow_exception(std::get<1>(v_));
    return std::move(std::get<0>(v_));
  }
  // The captured error, or nullptr on a success.
  std::exception_ptr error() const { return isFailure() ? std::get<1>(v_) : nullptr; }

 private:
  template <std::size_t I, class A>
  TryResult(std::in_place_index_t<I> i, A&& a) : v_(i, std::forward<A>(a)) {}
  std::variant<T, std::exception_ptr> v_;
};

// Runs the action on this thread; captures a non-fatal error, lets a fatal one propagate
// unchanged (never rewrapped).
template <class F>
auto Try(F&& action) {
  using R = std::invoke_result_t<F&>;
  using T = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  try {
    if constexpr (std::is_void_v<R>) {
      action();
      return TryResult<T>::success(std::monostate{});
    } else {
      return TryResult<T>::success(action());
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return TryResult<T>::failure(std::current_exception());
  }
  // Anything else is not caught and leaves as it came.
}

}  // namespace vorn::NonFatal
