#include "platform/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/UniqueFd.hpp"
#include "shared/Error.hpp"

namespace vorn::platform {

std::string systemErrorText(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
}

namespace {

void writeAll(int fd, std::string_view data, const std::filesystem::path& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw IoError(systemErrorText("Cannot write " + path.string(), errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& target, std::string_view content) {
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  std::filesystem::path tmp = target;
  tmp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  {
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd) throw IoError(systemErrorText("Cannot create " + tmp.string(), errno));
    try {
      writeAll(fd.get(), content, tmp);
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

std::string readFile(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) throw IoError(systemErrorText("Cannot open " + path.string(), errno));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw IoError(systemErrorText("Cannot read " + path.string(), errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace vorn::platform
