// Requests and their handlers. A request record names the codec of its reply (`responseRw`);
// a request family is a std::variant of such records, and its replies form the parallel
// variant `Replies`, alternative i answering member i.
#pragma once

#include <concepts>
#include <variant>

#include "shared/json/Codec.hpp"

namespace vorn {

// A request record: `Response` is its reply type and responseRw() the reply's shared codec.
template <class M>
concept VornRpcChannelMessage = requires(const M& m) {
  typename M::Response;
  { m.responseRw() } -> std::convertible_to<json::Codec<typename M::Response>>;
};

namespace rpc {
template <class Family>
struct RepliesOf;
template <VornRpcChannelMessage... M>
struct RepliesOf<std::variant<M...>> {
  using type = std::variant<typename M::Response...>;
};
}  // namespace rpc

// The replies of a request family, in member order.
template <class Family>
using Replies = typename rpc::RepliesOf<Family>::type;

// Answers the peer's requests of `Family`: apply(input) gives the alternative of
// Replies<Family> with input's index (the type its responseRw names). May throw; the client
// sends the error back as data.
template <class Family>
class VornRpcChannel {
 public:
  virtual ~VornRpcChannel() = default;
  virtual Replies<Family> apply(const Family& input) = 0;
};

}  // namespace vorn
