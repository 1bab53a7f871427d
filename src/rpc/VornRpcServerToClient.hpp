// The envelopes the launcher reads: the reply to its request (Response), the peer's own
// requests (Ask), log records (Log) and console output (Stdout, Stderr). The launcher reads
// them with Data = json::Json, so request and reply payloads stay undecoded until the client
// knows their type.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "rpc/RpcConsole.hpp"
#include "rpc/RpcLogger.hpp"
#include "rpc/RpcThrowable.hpp"
#include "shared/RecordText.hpp"
#include "shared/json/Codecs.hpp"

namespace vorn::VornRpcServerToClient {

// A null in place of a field reads as an absent field; the client decides what follows.
template <class Data>
struct Response {
  std::optional<json::FailureOrValue<RpcThrowable, Data>> data;
  bool operator==(const Response&) const = default;
  std::string toString() const {
    if (!data) return "Response(None)";
    return std::string("Response(") + (data->index() == 0 ? "Left(" : "Right(") +
           RecordText::of(*data) + "))";
  }
};

template <class Data>
struct Ask {
  Data data;
  bool operator==(const Ask&) const = default;
  std::string toString() const { return "Ask(" + RecordText::of(data) + ")"; }
};

struct Log {
  std::optional<RpcLogger::Message> message;
  bool operator==(const Log&) const = default;
  std::string toString() const { return "Log(" + RecordText::of(message) + ")"; }
};

struct Stdout {
  std::optional<RpcConsole::Message> msg;
  bool operator==(const Stdout&) const = default;
  std::string toString() const { return "Stdout(" + RecordText::of(msg) + ")"; }
};

struct Stderr {
  std::optional<RpcConsole::Message> msg;
  bool operator==(const Stderr&) const = default;
  std::string toString() const { return "Stderr(" + RecordText::of(msg) + ")"; }
};

template <class Data>
using Message = std::variant<Response<Data>, Ask<Data>, Log, Stdout, Stderr>;

// The family's codec over the payload codec; every field is required, tags are short names.
template <class Data>
json::Codec<Message<Data>> reader(json::Codec<Data> dataReader) {
  using json::alt;
  using json::field;
  using json::optional;
  using json::record;
  return json::tagged<Message<Data>>(
      alt<Response<Data>>("Response",
                          record<Response<Data>>(field(
                              "data", &Response<Data>::data,
                              optional(json::failureOrValue(RpcThrowable::codec(), dataReader))))),
      alt<Ask<Data>>("Ask", record<Ask<Data>>(field("data", &Ask<Data>::data, dataReader))),
      alt<Log>("Log", record<Log>(field("message", &Log::message, optional(RpcLogger::codec())))),
      alt<Stdout>("Stdout",
                  record<Stdout>(field("msg", &Stdout::msg, optional(RpcConsole::codec())))),
      alt<Stderr>("Stderr",
                  record<Stderr>(field("msg", &Stderr::msg, optional(RpcConsole::codec())))));
}

// The launcher's reader, with payloads held as JSON trees; built once.
const json::Codec<Message<json::Json>>& jsonReader();

}  // namespace vorn::VornRpcServerToClient
