#include "platform/AppendFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/UniqueFd.hpp"
#include "shared/Error.hpp"

namespace vorn::platform {

void appendToFile(const std::filesystem::path& file, std::string_view content) {
  if (file.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) {
      throw IoError("Cannot create " + file.parent_path().string() + ": " + ec.message());
    }
  }
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (!fd) throw IoError(systemErrorText("Cannot open " + file.string(), errno));
  while (!content.empty()) {
    ssize_t n = ::write(fd.get(), content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw IoError(systemErrorText("Cannot append to " + file.string(), errno));
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace vorn::platform
