#include "shared/Base64.hpp"

#include "shared/Error.hpp"
#include "shared/Text.hpp"

namespace vorn::Base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string encode(const std::vector<uint8_t>& in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (std::size_t rest = in.size() - i; rest > 0) {
    // Absent bytes count as zero bits: the single byte 0x4D gives indexes 19 and 16, hence "TQ==".
    uint32_t v = in[i] << 16;
    if (rest == 2) v |= in[i + 1] << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Padding may be left out; once it starts, only the padding that completes the unit may follow.
std::vector<uint8_t> decode(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != '='; ++i) {
    int v = base64Value(text[i]);
    if (v < 0) {
      throw InvalidArgument("Illegal base64 character " +
                            Text::hexByte(static_cast<unsigned char>(text[i])));
    }
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>((acc >> bits) & 0xFF));
    }
  }
  std::size_t unit = i % 4;
  if (unit == 1) throw InvalidArgument("Last unit does not have enough valid bits");
  if (i < text.size()) {
    std::size_t pad = text.size() - i;
    bool padOnly = text.substr(i).find_first_not_of('=') == std::string_view::npos;
    if (!padOnly || unit == 0 || pad != 4 - unit) {
      throw InvalidArgument("Input byte array has incorrect ending byte at " + std::to_string(i));
    }
  }
  return out;
}

}  // namespace vorn::Base64
