#include "shared/Text.hpp"

namespace vorn::Text {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative, and they would be
// cut as blanks.
bool isControlOrBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

template <typename Pred>
std::string_view trimWhere(std::string_view text, Pred cut) {
  while (!text.empty() && cut(text.front())) text.remove_prefix(1);
  while (!text.empty() && cut(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string_view trimBlanks(std::string_view text) { return trimWhere(text, isBlank); }

std::string_view trimControl(std::string_view text) { return trimWhere(text, isControlOrBlank); }

std::string toLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<std::string> splitDroppingTrailingEmpty(std::string_view text, char sep) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(sep, start);
    pieces.emplace_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) break;
    // After a final separator `start` equals the size, which substr accepts: "a:" gives "a" and
    // "", and the loop below drops the "".
    start = at + 1;
  }
  while (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
  return pieces;
}

std::string join(const std::vector<std::string>& pieces, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += sep;
    out += pieces[i];
  }
  return out;
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string hexByte(unsigned char byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  return {kHex[byte >> 4], kHex[byte & 15]};
}

// Nothing is trimmed first, so " true" gives nullopt.
std::optional<bool> parseBoolean(std::string_view text) {
  const std::string lower = toLowerAscii(text);
  if (lower == "true") return true;
  if (lower == "false") return false;
  return std::nullopt;
}

}  // namespace vorn::Text
