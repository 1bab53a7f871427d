#include "rpc/RpcThrowable.hpp"

#include <optional>

#include "shared/JsonFormatters.hpp"

namespace vorn {

using ExceptionInfo = Result<>::Failure::ExceptionInfo;

std::string RpcThrowable::toString() const {
  return "RpcThrowable(" + result::textOf(exceptions) + ")";
}

RpcThrowable RpcThrowable::fromThrowable(const std::exception_ptr& error) {
  return RpcThrowable{Result<>::Failure::fromException(error).exception};
}

const json::Codec<RpcThrowable>& RpcThrowable::codec() {
  static const auto c = [] {
    // A peer may send null for the list; it reads as empty, and raising that record then
    // fails in the client's failure path instead of here.
    auto list = json::transform<std::vector<ExceptionInfo>>(
        json::optional(json::list(JsonFormatters::Default::resultFailureExceptionInfoRw())),
        [](const std::vector<ExceptionInfo>& v) { return std::optional(v); },
        [](std::optional<std::vector<ExceptionInfo>> v) {
          return v ? std::move(*v) : std::vector<ExceptionInfo>{};
        });
    return json::record<RpcThrowable>(json::field("exceptions", &RpcThrowable::exceptions, list));
  }();
  return c;
}

}  // namespace vorn
