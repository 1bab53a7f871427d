/*
 * Parses a whole text as a signed decimal integer. parseInt64 does the scanning, the 32-bit form
 * narrows its result with a range check, and the throwing forms turn nullopt into an error that
 * quotes the text.
 */
#include "shared/DecimalText.hpp"

#include <limits>
#include <string>

#include "shared/Error.hpp"

namespace vorn::DecimalText {

std::optional<int64_t> parseInt64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  size_t i = 0;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    i = 1;
    if (text.size() == 1) return std::nullopt;
  }
  // Accumulate negatively so that the minimum value parses without overflow.
  int64_t acc = 0;
  const int64_t min = std::numeric_limits<int64_t>::min();
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    int d = c - '0';
    // Tests before multiplying, as signed overflow is undefined. The division truncates toward
    // zero: with acc at -922337203685477580, digit 8 passes and gives exactly the minimum, while
    // digit 9 is refused.
    if (acc < (min + d) / 10) return std::nullopt;
    acc = acc * 10 - d;
  }
  if (negative) return acc;
  // The minimum has no positive counterpart, so negating it would overflow.
  if (acc == min) return std::nullopt;
  return -acc;
}

std::optional<int32_t> parseInt32(std::string_view text) {
  auto v = parseInt64(text);
  if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(*v);
}

int64_t parseInt64OrThrow(std::string_view text) {
  auto v = parseInt64(text);
  if (!v) throw NumberFormatError("For input string: \"" + std::string(text) + "\"");
  return *v;
}

int32_t parseInt32OrThrow(std::string_view text) {
  auto v = parseInt32(text);
  if (!v) throw NumberFormatError("For input string: \"" + std::string(text) + "\"");
  return *v;
}

}  // namespace vorn::DecimalText
