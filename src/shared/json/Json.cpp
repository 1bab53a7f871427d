#include "shared/json/Json.hpp"

#include "shared/Utf8.hpp"
#include "shared/json/JsonPath.hpp"

namespace vorn::json {

std::string dumpCompact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void appendCompactString(std::string& out, std::string_view text) {
  if (Utf8::firstInvalid(text) != std::string_view::npos) {
    out += dumpCompact(Json(std::string(text)));  // the replacement of invalid bytes
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t plain = 0;  // start of the run of bytes copied as they are
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text, plain, text.size() - plain);
  out += '"';
}

std::string dumpPretty(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

namespace {

// Copying, comparing and rendering a tree recurse once per level, so a hostile line of a
// million "[" would overflow the stack long after parsing; refuse such depth up front.
void checkDepth(std::string_view text) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) {
        throw JsonReadError("JSON nested deeper than " + std::to_string(kMaxDepth) +
                                " levels at offset " + std::to_string(i),
                            "$");
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
}

}  // namespace

Json parseJson(std::string_view text) {
  checkDepth(text);
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    // Drop the library's "[json.exception.parse_error.101] " prefix; keep the position.
    std::string message = e.what();
    if (auto close = message.find("] ");
        message.starts_with("[json.exception.") && close != std::string::npos) {
      message.erase(0, close + 2);
    }
    throw JsonReadError(std::move(message), "$");
  }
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
