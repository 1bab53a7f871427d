// Strict decimal numbers, as the daemon writes them into its files and as users give them in
// options and environment variables: the whole text, an optional sign, digits only; a blank or
// a line end anywhere makes it fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorn::DecimalText {

// nullopt when `text` is no signed 64-bit (or, for the 32-bit form, 32-bit) decimal number.
std::optional<int64_t> parseInt64(std::string_view text);
std::optional<int32_t> parseInt32(std::string_view text);
// Throws NumberFormatError "For input string: \"<text>\"" when `text` is no signed 64-bit or
// (for the 32-bit form) signed 32-bit decimal number.
int64_t parseInt64OrThrow(std::string_view text);
int32_t parseInt32OrThrow(std::string_view text);

}  // namespace vorn::DecimalText
