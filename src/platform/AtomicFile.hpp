#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/FileIo.hpp"  // readFile, for the callers that read what they wrote

namespace vorn::platform {

// Writes a whole file so that a reader sees either the old content or the new, never half:
// the bytes go to a temporary sibling (unique per writer) which is renamed over the target.
// Creates missing parent folders. Throws IoError (with the path and the system error):
// "Cannot create folder <parent>: ..." when a parent folder cannot be made.
void writeFileAtomically(const std::filesystem::path& target, std::string_view content);

}  // namespace vorn::platform
