// Creating a file only when its name is free, and a short cross-process guard on a directory
// for callers whose check-then-act steps on a file must not interleave.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/UniqueFd.hpp"

namespace vorn::platform {

// Creates `path` exclusively and writes `content`. false when the name already exists; throws
// IoError (path and system error) on any other failure. A half-written file is removed.
bool createFileExclusively(const std::filesystem::path& path, std::string_view content);

// Removes a file; false when it was not there. Throws IoError on other failures.
bool removeFile(const std::filesystem::path& path);

// An exclusive BSD lock (flock) on a directory, held while the object lives. Released by the
// system when the process ends, so a crashed holder never blocks the others. Move-only.
class DirectoryGuard {
 public:
  // Waits for the guard. Throws IoError when the directory cannot be opened or locked.
  explicit DirectoryGuard(const std::filesystem::path& dir);
  DirectoryGuard(DirectoryGuard&&) noexcept = default;
  DirectoryGuard& operator=(DirectoryGuard&&) noexcept = default;

 private:
  UniqueFd fd_;  // closing it releases the flock
};

}  // namespace vorn::platform
