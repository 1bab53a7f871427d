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

// Splits at LF, CR or CR LF; the breaks are dropped and a final break starts no extra line.
std::vector<std::string> splitLines(std::string_view text);

}  // namespace vorn::TextFile
