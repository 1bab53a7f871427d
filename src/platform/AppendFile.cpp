#include "platform/AppendFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/FileIo.hpp"
#include "shared/Error.hpp"

namespace vorn::platform {

void appendToFile(const std::filesystem::path& file, std::string_view content) {
  AppendFile(file).append(content);
}

void AppendFile::append(std::string_view content) {
  if (!fd_) {
    if (file_.has_parent_path()) {
      std::error_code ec;
      std::filesystem::create_directories(file_.parent_path(), ec);
      if (ec) {
        throw IoError("Cannot create " + file_.parent_path().string() + ": " + ec.message());
      }
    }
    fd_.reset(::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!fd_) throw IoError(systemErrorText("Cannot open " + file_.string(), errno));
  }
  // A plain write: the descriptor is a file, never a socket or a pipe.
  while (!content.empty()) {
    const ssize_t n = ::write(fd_.get(), content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw IoError(systemErrorText("Cannot append to " + file_.string(), errno));
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace vorn::platform
