// Base64 in the RFC 4648 basic alphabet, one line, as the daemon's byte arrays travel in JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::Base64 {

// The padded encoding of `bytes`.
std::string encode(const std::vector<uint8_t>& bytes);
// The bytes of `text`; the padding may be left out. Throws InvalidArgument "Illegal base64
// character <hex>", "Last unit does not have enough valid bits" or "Input byte array has
// incorrect ending byte at <offset>".
std::vector<uint8_t> decode(std::string_view text);

}  // namespace vorn::Base64
