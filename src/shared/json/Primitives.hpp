// Codecs of plain values. Readers are lenient as the channel's peers expect: numbers and
// booleans read as texts, numeric strings as numbers, null as the empty or zero value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/json/Codec.hpp"

namespace vorn::json {

// A JSON string. Reads a number as its decimal text, true/false as "true"/"false", and null as
// "" (the absent text; use optional(text()) to tell the two apart). Arrays and objects fail.
const Codec<std::string>& text();

// A JSON boolean. Also reads the strings "true"/"false"; null reads as false.
const Codec<bool>& boolean();

// A 32-bit integer. Also reads a string holding a number; fractions are cut toward zero;
// null reads as 0; a value outside the 32-bit range fails.
const Codec<int32_t>& int32();

// A 64-bit integer: a plain number while |v| <= 2^53, else (and for INT64_MIN) its decimal
// digits in a string, so peers that hold numbers as doubles lose nothing. Reads both forms.
const Codec<int64_t>& int64();

// A double. Also reads a string holding a number; null reads as 0.
const Codec<double>& float64();

// Any JSON, held undecoded (null included) for a later codec.
const Codec<Json>& jsonValue();

// A byte array as an array of signed numbers, -128..127 (0xFF is -1); reading fails on a
// number outside that range.
const Codec<std::vector<uint8_t>>& byteArray();

}  // namespace vorn::json
