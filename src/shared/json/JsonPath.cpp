/*
 * Turns a reader's position and a mismatch into a thrown error. failExpected words the mismatch
 * and hands it to fail, which renders the path with toString and throws.
 */
#include "shared/json/JsonPath.hpp"

namespace vorn::json {

std::string JsonPath::toString() const {
  std::string out = "$";
  for (const auto& s : segments_) {
    if (s.isKey) {
      out += "['";
      for (char c : s.key) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
      }
      out += "']";
    } else {
      out += '[' + std::to_string(s.index) + ']';
    }
  }
  return out;
}

// The base message is built first, from both strings, because the members below move them away.
JsonReadError::JsonReadError(std::string detail, std::string path)
    : InvalidArgument(detail + " at " + path), detail_(std::move(detail)), path_(std::move(path)) {}

void fail(const JsonPath& path, std::string detail) {
  throw JsonReadError(std::move(detail), path.toString());
}

void failExpected(const JsonPath& path, std::string_view what, const Json& value) {
  fail(path, "expected " + std::string(what) + ", got " + kindName(value));
}

}  // namespace vorn::json
