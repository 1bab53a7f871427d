#include "shared/Utf8.hpp"

#include <cstdint>
#include <cstring>

namespace vorn::Utf8 {
namespace {

// Length of the valid sequence at s[i..n), or 0 when it is invalid; `consumed` is then the
// length of the maximal invalid prefix (at least 1).
size_t validSequence(const unsigned char* s, size_t i, size_t n, size_t& consumed) {
  const unsigned char b = s[i];
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;  // overlong below U+0800
    if (b == 0xED) hi = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;  // overlong below U+10000
    if (b == 0xF4) hi = 0x8F;  // past U+10FFFF
  } else {
    consumed = 1;
    return 0;
  }
  size_t k = 1;
  for (; k < len && i + k < n; ++k) {
    const unsigned char c = s[i + k];
    if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) break;
  }
  if (k == len) return len;
  consumed = k;
  return 0;
}

// The end of the valid prefix of s[0..n).
size_t validPrefix(const unsigned char* s, size_t n) {
  size_t i = 0;
  // Most text is ASCII: checked a word at a time.
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, s + i, 8);
    if (word & 0x8080808080808080ULL) break;
  }
  size_t consumed = 0;
  while (i < n) {
    const size_t len = validSequence(s, i, n, consumed);
    if (len == 0) break;
    i += len;
  }
  return i;
}

}  // namespace

size_t firstInvalid(std::string_view text) {
  const size_t at = validPrefix(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return at == text.size() ? std::string_view::npos : at;
}

std::string repair(std::string text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = validPrefix(s, n);
  if (i == n) return text;
  std::string out(text, 0, i);
  out.reserve(n + 8);
  size_t consumed = 0;
  while (i < n) {
    const size_t len = validSequence(s, i, n, consumed);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      i += consumed;
    } else {
      out.append(text, i, len);
      i += len;
    }
  }
  return out;
}

void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

size_t countCodePoints(std::string_view text) {
  size_t count = 0;
  for (char c : text) count += isContinuationByte(c) ? 0 : 1;
  return count;
}

std::string_view firstCodePoints(std::string_view text, size_t n) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!isContinuationByte(text[i]) && seen++ == n) return text.substr(0, i);
  }
  return text;
}

}  // namespace vorn::Utf8
