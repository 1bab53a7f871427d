// Errors on the wire: a failed request crosses the channel as the list of its error records,
// outermost first, never as free text.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "shared/Result.hpp"
#include "shared/json/Codecs.hpp"

namespace vorn {

// An error and its causes as data. Not an error type itself: it is never raised.
struct RpcThrowable {
  std::vector<Result<>::Failure::ExceptionInfo> exceptions;

  bool operator==(const RpcThrowable&) const = default;
  // "RpcThrowable(List(...))".
  std::string toString() const;

  // One record per error of the cause chain; a SerializedException gives its record back.
  static RpcThrowable fromThrowable(const std::exception_ptr& error);
  // {"exceptions":[...]}; no "$type". A null list reads as empty.
  static const json::Codec<RpcThrowable>& codec();
  static json::Codec<RpcThrowable> jsonCodec() { return codec(); }
};

}  // namespace vorn
