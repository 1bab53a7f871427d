/*
 * Turns raised errors into plain records and back. Failure::fromException walks the cause chain
 * from the outermost link and adds one record per link, while SerializedException::from rebuilds a
 * chain from such records. The two meet in recordOf, which hands back the record a rebuilt link
 * carries instead of describing it anew.
 */
#include "shared/Result.hpp"

#include <algorithm>
#include <set>

namespace vorn::result {

std::string Failure::ExceptionInfo::toString() const {
  return "ExceptionInfo(" + clsName + "," + textOf(msg) + "," + textOf(stack) + ")";
}

bool operator==(const Failure& a, const Failure& b) {
  if (a.error != b.error || a.path != b.path || a.index != b.index || a.exception != b.exception ||
      a.tickerPrefix != b.tickerPrefix) {
    return false;
  }
  // Two absent links are equal, one absent link is not; a shared link needs no descent.
  if (!a.next || !b.next) return !a.next && !b.next;
  return a.next == b.next || *a.next == *b.next;
}

std::string Failure::toString() const {
  std::string nextText = next ? "Some(" + next->toString() + ")" : std::string("None");
  return "Failure(" + error + "," + textOf(path) + "," + std::to_string(index) + "," +
         textOf(exception) + "," + tickerPrefix + "," + nextText + ")";
}

std::string Failure::text() const {
  std::string out = error + "\n";
  for (const auto& info : exception) {
    out += info.clsName + ": " + info.msg.value_or("null") + "\n";
    for (const auto& frame : info.stack) out += "  " + frame.toString() + "\n";
  }
  return out;
}

namespace {

// Address of the thrown object: the identity of one link of a chain.
const void* identityOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return &e;
  } catch (...) {
    // Without an address the link skips the loop test in fromException.
    return nullptr;
  }
}

// Also sets `cause` to the next link, which drives the loop in fromException.
Failure::ExceptionInfo recordOf(const std::exception_ptr& link, std::exception_ptr& cause) {
  try {
    std::rethrow_exception(link);
  } catch (const SerializedException& e) {
    cause = e.cause();
    return e.info();
  } catch (...) {
  }
  ErrorDescription d = describeError(link);
  cause = d.cause;
  std::string description = d.message ? d.typeName + ": " + *d.message : d.typeName;
  Failure::ExceptionInfo info;
  // The split is at the first ": ", so type "A" with message "b: c" gives clsName "A" and msg "b:
  // c".
  if (auto at = description.find(": "); at != std::string::npos) {
    info.clsName = description.substr(0, at);
    info.msg = description.substr(at + 2);
  } else {
    // Reached only without a message, as a message would have put ": " into the description.
    info.clsName = d.typeName;
    info.msg = d.message;
  }
  // An empty outer stack with no extra frames cuts nothing.
  info.stack = Failure::cutOuterStack({}, 0, d.stack);
  return info;
}

}  // namespace

Failure Failure::fromException(const std::exception_ptr& error) {
  Failure failure;
  std::set<const void*> seen;
  std::exception_ptr link = error;
  while (link) {
    // A chain that comes back to a link already taken ends here.
    if (const void* id = identityOf(link); id && !seen.insert(id).second) break;
    std::exception_ptr cause;
    failure.exception.push_back(recordOf(link, cause));
    link = cause;
  }
  return failure;
}

std::vector<StackFrame> Failure::cutOuterStack(const std::vector<StackFrame>& outer, int extra,
                                               const std::vector<StackFrame>& inner) {
  std::size_t common = 0;
  // Compares from the outermost ends. With inner [a,b,r,m] and extra 1, outer [r,m] matches whole
  // and leaves [a], while outer [x,m] shares only m and leaves [a,b,r].
  while (common < outer.size() && common < inner.size() &&
         outer[outer.size() - 1 - common] == inner[inner.size() - 1 - common]) {
    ++common;
  }
  long long drop = static_cast<long long>(common);
  if (common == outer.size()) drop += extra;
  // `extra` may be negative or exceed what is left, so the count is held within the inner stack.
  drop = std::clamp<long long>(drop, 0, static_cast<long long>(inner.size()));
  return {inner.begin(), inner.end() - static_cast<std::ptrdiff_t>(drop)};
}

// The base is initialised first, so it reads `info` before the member moves from it.
SerializedException::SerializedException(Failure::ExceptionInfo info, std::exception_ptr cause)
    : Error(info.msg, std::move(cause), info.stack), info_(std::move(info)) {}

SerializedException SerializedException::from(
    const std::vector<Failure::ExceptionInfo>& causeChain) {
  if (causeChain.empty()) throw RuntimeError("causeChain must be non-empty");
  std::exception_ptr cause;
  // Runs from the last record so that each cause exists before the link that needs it; record 0 is
  // built by the return.
  for (std::size_t i = causeChain.size() - 1; i > 0; --i) {
    cause = std::make_exception_ptr(SerializedException(causeChain[i], cause));
  }
  return SerializedException(causeChain.front(), cause);
}

}  // namespace vorn::result
