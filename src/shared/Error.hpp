// The error family of the launcher. Every error the system raises derives from `Error`, which
// carries what error reports and the wire need: a type name, an optional message, an optional
// cause and a list of stack frames (innermost first; launcher code leaves it empty).
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace vorn {

// One frame of an error's stack.
struct StackFrame {
  std::string declaringClass;
  std::string methodName;
  std::optional<std::string> fileName;
  int32_t lineNumber = -1;  // -2: native operation; other negatives: no line

  bool operator==(const StackFrame&) const = default;
  // "Cls.method(File.scala:12)", "(Native Method)", "(Unknown Source)" or "(File.scala)".
  std::string toString() const;
};

// Root of the family. Not derived from directly except by `RuntimeError` and
// `Result<>::SerializedException`, which must not be caught as a runtime error.
class Error : public std::exception {
 public:
  explicit Error(std::optional<std::string> message, std::exception_ptr cause = nullptr,
                 std::vector<StackFrame> stack = {});
  // Releases a long cause chain link after link rather than one inside the other.
  ~Error() override;
  Error(const Error&) = default;
  Error& operator=(const Error&) = default;

  // Qualified C++ name of the concrete type, e.g. "vorn::IllegalState".
  virtual std::string typeName() const { return "vorn::Error"; }
  const std::optional<std::string>& message() const { return message_; }
  // Virtual so that an error type may supply its cause late (a chain may then loop; every
  // walk of a chain stops where it returns).
  virtual const std::exception_ptr& cause() const { return cause_; }
  const std::vector<StackFrame>& stack() const { return stack_; }
  // The type name, then ": " and the message when there is one.
  std::string toString() const;
  // The message ("" when absent), so uncaught reports and gtest show it.
  const char* what() const noexcept override;

 private:
  std::optional<std::string> message_;
  std::exception_ptr cause_;
  std::vector<StackFrame> stack_;
};

// The general kind: a message and an optional cause.
class RuntimeError : public Error {
 public:
  explicit RuntimeError(std::optional<std::string> message, std::exception_ptr cause = nullptr)
      : Error(std::move(message), std::move(cause)) {}
  std::string typeName() const override { return "vorn::RuntimeError"; }
};

// The user-facing fatal error: the entry point prints its message alone and exits with 1.
class VornException : public RuntimeError {
 public:
  explicit VornException(std::string message) : RuntimeError(std::move(message)) {}
  std::string typeName() const override { return "vorn::VornException"; }
};

#define VORN_RUNTIME_ERROR_KIND(Name)                                                     \
  class Name : public RuntimeError {                                                      \
   public:                                                                                \
    explicit Name(std::optional<std::string> message, std::exception_ptr cause = nullptr) \
        : RuntimeError(std::move(message), std::move(cause)) {}                           \
    std::string typeName() const override { return "vorn::" #Name; }                      \
  };

VORN_RUNTIME_ERROR_KIND(InvalidArgument)
VORN_RUNTIME_ERROR_KIND(IllegalState)
VORN_RUNTIME_ERROR_KIND(NumberFormatError)
VORN_RUNTIME_ERROR_KIND(IoError)

#undef VORN_RUNTIME_ERROR_KIND

// Type name and message of any caught exception: an `Error` answers for itself; another
// std::exception is named "std::exception" with its what(); anything else "unknown".
struct ErrorDescription {
  std::string typeName;
  std::optional<std::string> message;
  std::exception_ptr cause;
  std::vector<StackFrame> stack;
};
ErrorDescription describeError(const std::exception_ptr& error);

// "Type: message" followed by "Caused by: Type: message" lines for the cause chain; a chain
// that loops back is cut where it returns.
std::string stackTraceText(const std::exception_ptr& error);

}  // namespace vorn
