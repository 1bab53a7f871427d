#include "shared/json/Json.hpp"

namespace vorn::json {

std::string dumpCompact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dumpPretty(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

const char* kindName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object:
      return "dictionary";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::string:
      return "string";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::null:
    case Json::value_t::discarded:
      return "null";
    case Json::value_t::binary:
      return "binary";
    default:
      return "number";
  }
}

}  // namespace vorn::json
