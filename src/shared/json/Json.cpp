/*
 * Turns Json trees into text and names their kinds for reading errors. Invalid UTF-8 is replaced
 * rather than thrown on in each rendering, and appendCompactString has to keep its escapes in step
 * with those of dumpCompact.
 */
#include "shared/json/Json.hpp"

#include "shared/Text.hpp"
#include "shared/Utf8.hpp"
#include "shared/json/JsonPath.hpp"

namespace vorn::json {

std::string dumpCompact(const Json& value) {
  // Indent -1 selects the one-line form; the false leaves non-ASCII characters unescaped.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void appendCompactString(std::string& out, std::string_view text) {
  if (Utf8::firstInvalid(text) != std::string_view::npos) {
    out += dumpCompact(Json(std::string(text)));  // the replacement of invalid bytes
    return;
  }
  out += '"';
  size_t plain = 0;  // start of the run of bytes copied as they are
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that UTF-8 bytes from 0x80 up don't compare as negative and fall into the
    // control range.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // For a"b the quote at i = 1 flushes "a" and sets plain to 2; the append after the loop adds
    // "b".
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
        out += Text::hexByte(c);
    }
  }
  out.append(text, plain, text.size() - plain);
  out += '"';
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
    // Signed, unsigned and floating-point values share one word.
    default:
      return "number";
  }
}

}  // namespace vorn::json
