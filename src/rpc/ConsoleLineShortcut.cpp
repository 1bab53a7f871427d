#include "rpc/ConsoleLineShortcut.hpp"

#include <simdjson.h>

#include <string_view>

namespace vorn::rpc {

namespace {

namespace dom = simdjson::dom;

// Reads M into `msg`; false when it is not one of the two canonical forms.
bool readMessage(dom::element value, std::optional<RpcConsole::Message>& msg) {
  std::string_view text;
  if (value.is_string()) {
    if (value.get_string().get(text) || text != "Flush") return false;
    msg = RpcConsole::Flush{};
    return true;
  }
  dom::object object;
  if (value.get_object().get(object) || object.size() != 2) return false;
  auto member = object.begin();
  std::string_view tag;
  if (member.key() != "$type" || member.value().get_string().get(tag) || tag != "Print") {
    return false;
  }
  ++member;
  if (member.key() != "s" || member.value().get_string().get(text)) return false;
  msg = RpcConsole::Print{std::string(text)};
  return true;
}

}  // namespace

std::optional<VornRpcServerToClient::Message<json::Json>> readConsoleLine(std::string& line) {
  namespace S = VornRpcServerToClient;
  constexpr std::string_view kPrefix = R"({"$type":"Std)";
  if (!line.starts_with(kPrefix)) return std::nullopt;
  line.reserve(line.size() + simdjson::SIMDJSON_PADDING);
  thread_local dom::parser parser;
  dom::element doc;
  // The padding is in the string's capacity, so the parser reads the line in place.
  if (parser.parse(line.data(), line.size(), false).get(doc)) return std::nullopt;
  dom::object object;
  if (doc.get_object().get(object) || object.size() != 2) return std::nullopt;
  auto member = object.begin();
  std::string_view tag;
  if (member.key() != "$type" || member.value().get_string().get(tag)) return std::nullopt;
  if (tag != "Stdout" && tag != "Stderr") return std::nullopt;
  ++member;
  std::optional<RpcConsole::Message> msg;
  if (member.key() != "msg" || !readMessage(member.value(), msg)) return std::nullopt;
  if (tag == "Stderr") return S::Message<json::Json>(S::Stderr{std::move(msg)});
  return S::Message<json::Json>(S::Stdout{std::move(msg)});
}

}  // namespace vorn::rpc
