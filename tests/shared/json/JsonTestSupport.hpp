// What the codec tests and the codec benchmark share: the reading error of a text, and a small
// console family (a text record and a bare singleton) to nest in other codecs.
#pragma once

#include <string>
#include <variant>

#include "shared/json/Codecs.hpp"

namespace vorn::json::testing {

// Reads `text` and returns the reading error's message ("" when it reads).
template <class T>
std::string readError(const Codec<T>& codec, const std::string& text) {
  try {
    codec.decode(text);
  } catch (const JsonReadError& e) {
    return e.what();
  }
  return "";
}

struct Print {
  std::string s;
  bool operator==(const Print&) const = default;
};
struct Flush {
  bool operator==(const Flush&) const = default;
};
using Console = std::variant<Print, Flush>;

// {"$type":"Print","s":...} or the bare "Flush".
inline const Codec<Print>& printCodec() {
  static const auto c = record<Print>(field("s", &Print::s));
  return c;
}
inline const Codec<Console>& consoleCodec() {
  static const auto c =
      tagged<Console>(alt<Print>("Print", printCodec()), singleton<Flush>("Flush"));
  return c;
}

}  // namespace vorn::json::testing
