#include "platform/AppendFile.hpp"

#include <fcntl.h>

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
    out_.emplace(fd_.get());
  }
  out_->writeAll(content, what_.c_str());
}

}  // namespace vorn::platform
