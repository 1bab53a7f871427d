// The envelopes the launcher writes: its own request (Ask) and its answer to a request of the
// peer (Response), generic over the payload.
#pragma once

#include <string>
#include <variant>

#include "rpc/RpcThrowable.hpp"
#include "shared/RecordText.hpp"
#include "shared/json/Codecs.hpp"

namespace vorn::VornRpcClientToServer {

template <class Data>
struct Ask {
  Data data;
  bool operator==(const Ask&) const = default;
  std::string toString() const { return "Ask(" + RecordText::of(data) + ")"; }
};

// [0, RpcThrowable] when the request failed, [1, reply] when it succeeded.
template <class Data>
struct Response {
  json::FailureOrValue<RpcThrowable, Data> data;
  bool operator==(const Response&) const = default;
  std::string toString() const {
    return std::string("Response(") + (data.index() == 0 ? "Left(" : "Right(") +
           RecordText::of(data) + "))";
  }
};

template <class Data>
using Message = std::variant<Ask<Data>, Response<Data>>;

// The family's codec over the payload codec: {"$type":"Ask","data":..} and
// {"$type":"Response","data":[1,..]|[0,..]}. Cheap enough to build per message.
template <class Data>
json::Codec<Message<Data>> writer(json::Codec<Data> dataWriter) {
  return json::tagged<Message<Data>>(
      json::alt<Ask<Data>>(
          "Ask", json::record<Ask<Data>>(json::field("data", &Ask<Data>::data, dataWriter))),
      json::alt<Response<Data>>(
          "Response", json::record<Response<Data>>(
                          json::field("data", &Response<Data>::data,
                                      json::failureOrValue(RpcThrowable::codec(), dataWriter)))));
}

}  // namespace vorn::VornRpcClientToServer
