/*
 * Adds text to the end of a file, first making sure that its folder exists. Each call opens and
 * closes the file itself, so no descriptor is kept between entries.
 */
#include "platform/AppendFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/FileIo.hpp"
#include "platform/UniqueFd.hpp"
#include "shared/Error.hpp"

namespace vorn::platform {

void appendToFile(const std::filesystem::path& file, std::string_view content) {
  // A bare file name has an empty parent path and needs no folder. Folders that already exist are
  // not an error.
  if (file.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) {
      throw IoError("Cannot create " + file.parent_path().string() + ": " + ec.message());
    }
  }
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (!fd) throw IoError(systemErrorText("Cannot open " + file.string(), errno));
  writeAllToFd(fd.get(), content, "Cannot append to " + file.string());
}

}  // namespace vorn::platform
