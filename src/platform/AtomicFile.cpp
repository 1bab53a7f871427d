#include "platform/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/FileIo.hpp"
#include "platform/FileSystem.hpp"
#include "platform/UniqueFd.hpp"
#include "shared/Error.hpp"

namespace vorn::platform {

void writeFileAtomically(const std::filesystem::path& target, std::string_view content) {
  static std::atomic<unsigned> counter{0};
  // The folder's own failure (say "Permission denied") tells the user what to fix; the
  // temporary file's that would follow ("No such file or directory") does not.
  if (target.has_parent_path()) createDirectories(target.parent_path());
  std::filesystem::path tmp = target;
  tmp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  {
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd) throw IoError(systemErrorText("Cannot create " + tmp.string(), errno));
    try {
      writeAllToFd(fd.get(), content, "Cannot write " + tmp.string());
    } catch (...) {
      ::unlink(tmp.c_str());
      throw;
    }
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throw IoError(systemErrorText("Cannot rename " + tmp.string() + " to " + target.string(), err));
  }
}

}  // namespace vorn::platform
