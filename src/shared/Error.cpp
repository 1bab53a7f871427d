#include "shared/Error.hpp"

#include <set>

namespace vorn {

std::string StackFrame::toString() const {
  std::string where;
  // Tested first, so a native frame shows no file name even when it has one.
  if (lineNumber == -2) {
    where = "Native Method";
  } else if (!fileName) {
    where = "Unknown Source";
  } else if (lineNumber >= 0) {
    where = *fileName + ":" + std::to_string(lineNumber);
  } else {
    where = *fileName;
  }
  return declaringClass + "." + methodName + "(" + where + ")";
}

Error::Error(std::optional<std::string> message, std::exception_ptr cause,
             std::vector<StackFrame> stack)
    : message_(std::move(message)), cause_(std::move(cause)), stack_(std::move(stack)) {}

Error::~Error() {
  // Releasing the cause may end the last reference to it, whose destructor would release its
  // own cause, and so on: one stack frame per link, which a daemon's reply of 200,000 causes
  // overflows. The outermost destructor on this thread releases the links one after another;
  // a destructor running inside it only hands its cause over.
  thread_local std::vector<std::exception_ptr>* pending = nullptr;
  if (!cause_) return;
  if (pending) {
    pending->push_back(std::move(cause_));
    return;
  }
  std::vector<std::exception_ptr> queue;
  queue.push_back(std::move(cause_));
  pending = &queue;
  while (!queue.empty()) {
    std::exception_ptr next = std::move(queue.back());
    queue.pop_back();
    next = nullptr;  // may push this link's own cause
  }
  pending = nullptr;
}

std::string Error::toString() const {
  return message_ ? typeName() + ": " + *message_ : typeName();
}

const char* Error::what() const noexcept { return message_ ? message_->c_str() : ""; }

namespace {

// The description of `error` and the address of the thrown object (nullptr for one that is no
// std::exception), from one rethrow: a report of a long chain rethrows once per link.
ErrorDescription describe(const std::exception_ptr& error, const void*& id) {
  id = nullptr;
  try {
    std::rethrow_exception(error);
  } catch (const Error& e) {
    id = &e;
    return {e.typeName(), e.message(), e.cause(), e.stack()};
  } catch (const std::exception& e) {
    id = &e;
    return {"std::exception", std::string(e.what()), nullptr, {}};
  } catch (...) {
    return {"unknown", std::nullopt, nullptr, {}};
  }
}

}  // namespace

ErrorDescription describeError(const std::exception_ptr& error) {
  const void* id = nullptr;
  return describe(error, id);
}

std::string stackTraceText(const std::exception_ptr& error) {
  std::string out;
  std::set<const void*> seen;
  std::exception_ptr current = error;
  bool first = true;
  while (current) {
    // The address of the exception object identifies a link, so a loop ends the walk.
    const void* id = nullptr;
    ErrorDescription d = describe(current, id);
    if (id && !seen.insert(id).second) break;
    if (!first) out += "Caused by: ";
    out += d.message ? d.typeName + ": " + *d.message : d.typeName;
    out += "\n";
    for (const auto& f : d.stack) out += "\tat " + f.toString() + "\n";
    first = false;
    current = d.cause;
  }
  return out;
}

}  // namespace vorn
