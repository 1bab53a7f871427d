// Outcome of an operation that fails softly: `Result<T>::Success` with a value, or
// `Result<>::Failure` with a message and structured details. Failures, their exception records
// and `SerializedException` are one type for every T, so they cross layers unchanged.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "shared/Error.hpp"
#include "shared/TypeTraits.hpp"

namespace vorn {

namespace result {

// Text form of a value inside a record text: toString() when it has one, "Some(..)"/"None" for
// optionals, "List(a,b)" for vectors, the text itself for strings.
template <class V>
std::string textOf(const V& v);

// The soft failure shared by every Result<T>: `Failure{"message"}`, or with the later fields in
// order, `Failure{"message", path, index}`.
struct Failure {
  // One raised error written down as data.
  struct ExceptionInfo {
    std::string clsName;
    std::optional<std::string> msg;
    std::vector<StackFrame> stack;  // innermost frame first

    bool operator==(const ExceptionInfo&) const = default;
    // "ExceptionInfo(clsName,Some(msg)|None,List(frames))".
    std::string toString() const;
  };

  Failure() = default;
  Failure(std::string error_, std::optional<std::filesystem::path> path_ = std::nullopt,
          int32_t index_ = -1, std::vector<ExceptionInfo> exception_ = {},
          std::string tickerPrefix_ = "", std::shared_ptr<const Failure> next_ = nullptr)
      : error(std::move(error_)),
        path(std::move(path_)),
        index(index_),
        exception(std::move(exception_)),
        tickerPrefix(std::move(tickerPrefix_)),
        next(std::move(next_)) {}

  std::string error;
  std::optional<std::filesystem::path> path;
  int32_t index = -1;
  std::vector<ExceptionInfo> exception;  // outermost error first
  std::string tickerPrefix;
  std::shared_ptr<const Failure> next;  // a further failure; nothing sets it today

  // Deep equality (`next` compared by content).
  friend bool operator==(const Failure& a, const Failure& b);
  // "Failure(error,path,index,exception,tickerPrefix,next)".
  std::string toString() const;
  // The message `get` raises: `error`, "\n", then per record "cls: msg\n" and "  frame\n" lines.
  std::string text() const;

  // A failure describing the error and its cause chain, outermost first (a looping chain is
  // cut where it returns). A `SerializedException` link gives its record back unchanged.
  static Failure fromException(const std::exception_ptr& error);
  // The inner frames without the tail they share with the outer stack (and `extra` more
  // frames when the whole outer stack matched).
  static std::vector<StackFrame> cutOuterStack(const std::vector<StackFrame>& outer, int extra,
                                               const std::vector<StackFrame>& inner);
};

// An error rebuilt from an ExceptionInfo: message and frames come from the record, the cause
// is the next link. Deliberately not a RuntimeError.
class SerializedException : public Error {
 public:
  explicit SerializedException(Failure::ExceptionInfo info, std::exception_ptr cause = nullptr);
  std::string typeName() const override { return "vorn::Result::SerializedException"; }
  const Failure::ExceptionInfo& info() const { return info_; }

  // The exception of the first record; each record's cause is the one built from the next.
  // Throws RuntimeError "causeChain must be non-empty" for an empty list.
  static SerializedException from(const std::vector<Failure::ExceptionInfo>& causeChain);

 private:
  Failure::ExceptionInfo info_;
};

}  // namespace result

template <class T = std::monostate>
class Result {
 public:
  using Failure = result::Failure;
  using SerializedException = result::SerializedException;
  struct Success {
    T value;
    bool operator==(const Success&) const = default;
    // "Success(value)".
    std::string toString() const { return "Success(" + result::textOf(value) + ")"; }
  };

  Result(Success s) : v_(std::move(s)) {}  // NOLINT: implicit by design
  Result(Failure f) : v_(std::move(f)) {}  // NOLINT: implicit by design

  // Error text (index 0) gives a Failure with every other field at its default; a value
  // (index 1) gives a Success. For T = std::string pick the side with std::in_place_index.
  static Result fromEither(std::variant<std::string, T> either) {
    if (either.index() == 0) return Failure{std::get<0>(std::move(either))};
    return Success{std::get<1>(std::move(either))};
  }

  bool isSuccess() const { return v_.index() == 0; }
  bool isFailure() const { return v_.index() == 1; }
  // The value; on a failure throws RuntimeError(failure.text()) without a cause.
  const T& get() const& {
    if (auto* f = std::get_if<Failure>(&v_)) throw RuntimeError(f->text());
    return std::get<Success>(v_).value;
  }
  T get() && {
    if (auto* f = std::get_if<Failure>(&v_)) throw RuntimeError(f->text());
    return std::move(std::get<Success>(v_).value);
  }
  // The value when successful, else nullopt.
  std::optional<T> toOption() const {
    if (isSuccess()) return std::get<Success>(v_).value;
    return std::nullopt;
  }
  // Direct access to either side (nullptr for the other side), and to the variant for visit.
  const Success* success() const { return std::get_if<Success>(&v_); }
  const Failure* failure() const { return std::get_if<Failure>(&v_); }
  const std::variant<Success, Failure>& variant() const { return v_; }

  bool operator==(const Result&) const = default;
  // "Success(..)" or "Failure(..)".
  std::string toString() const {
    return std::visit([](const auto& x) { return x.toString(); }, v_);
  }

 private:
  std::variant<Success, Failure> v_;
};

// ---- implementation of textOf ----
namespace result {
namespace detail {
template <class V>
struct IsVector : std::false_type {};
template <class V, class A>
struct IsVector<std::vector<V, A>> : std::true_type {};
template <class>
inline constexpr bool kAlwaysFalse = false;
}  // namespace detail

template <class V>
std::string textOf(const V& v) {
  if constexpr (requires {
                  { v.toString() } -> std::convertible_to<std::string>;
                }) {
    return v.toString();
  } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
    return std::string(std::string_view(v));
  } else if constexpr (std::is_same_v<V, bool>) {
    return v ? "true" : "false";
  } else if constexpr (std::is_arithmetic_v<V>) {
    return std::to_string(v);
  } else if constexpr (std::is_same_v<V, std::filesystem::path>) {
    return v.string();
  } else if constexpr (std::is_same_v<V, std::monostate>) {
    return "()";
  } else if constexpr (vorn::isOptional<V>) {
    return v ? "Some(" + textOf(*v) + ")" : std::string("None");
  } else if constexpr (detail::IsVector<V>::value) {
    std::string out = "List(";
    bool first = true;
    for (const auto& e : v) {
      if (!first) out += ",";
      out += textOf(e);
      first = false;
    }
    return out + ")";
  } else {
    static_assert(detail::kAlwaysFalse<V>, "no text form for this type");
  }
}
}  // namespace result

}  // namespace vorn
