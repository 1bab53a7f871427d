/*
 * Holds the basic descriptor reads and writes that the other file helpers build on, along with the
 * shared form of their error texts.
 */
#include "platform/FileIo.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/StreamWriter.hpp"
#include "platform/UniqueFd.hpp"
#include "shared/Error.hpp"

namespace vorn::platform {

// Takes the error number as an argument so that a caller can save errno before a clean-up call
// changes it.
std::string systemErrorText(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
}

void writeAllToFd(int fd, std::string_view data, const std::string& what) {
  StreamWriter(fd).writeAll(data, what.c_str());
}

std::string readFile(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) throw IoError(systemErrorText("Cannot open " + path.string(), errno));
  std::string out;
  char buf[65536];
  for (;;) {
    // One read may return less than the buffer holds, so only 0 means the end of the file.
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
