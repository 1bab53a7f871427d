// Appending to a shared text file (the launcher log): several processes may append at once, so
// each entry goes out as one write at the end of the file.
#pragma once

#include <filesystem>
#include <string_view>

namespace vorn::platform {

// Appends `content` with one O_APPEND write, creating the file (mode 0644 before the umask)
// and its missing parent folders. Throws IoError naming the file.
void appendToFile(const std::filesystem::path& file, std::string_view content);

}  // namespace vorn::platform
