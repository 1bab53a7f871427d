// Whole-file text reading for configuration files (build headers, option files): the bytes
// must be valid UTF-8, and lines end at LF, CR or CR LF.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::TextFile {

// The file's bytes, checked to be UTF-8. Throws RuntimeError whose cause is the IoError
// (unreadable, missing, a directory, or malformed UTF-8) and whose message is the cause's text.
std::string readUtf8(const std::filesystem::path& path);

// Offset of the first byte that breaks UTF-8 (overlong forms, surrogates and code points past
// U+10FFFF included), or npos when the whole text is valid.
size_t firstInvalidUtf8(std::string_view text);

// Splits at LF, CR or CR LF; the breaks are dropped and a final break starts no extra line.
std::vector<std::string> splitLines(std::string_view text);

}  // namespace vorn::TextFile
