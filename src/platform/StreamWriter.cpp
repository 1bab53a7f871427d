/*
 * Sends whole texts to a borrowed descriptor, assuming a socket until the first send says
 * otherwise and using write from then on.
 */
#include "platform/StreamWriter.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileIo.hpp"
#include "shared/Error.hpp"

namespace vorn::platform {

void StreamWriter::writeAll(std::string_view data, const char* what) {
  while (!data.empty()) {
    ssize_t n = socket_ ? ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL)
                        : ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (socket_ && errno == ENOTSOCK) {
        socket_ = false;
        continue;
      }
      if (errno == EINTR) continue;
      throw IoError(systemErrorText(what, errno));
    }
    // After a short write only the unsent tail stays in data for the next round.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace vorn::platform
