#include "platform/StandardStreams.hpp"

#include <fcntl.h>
#include <signal.h>

#include <cerrno>

namespace vorn::platform {

void guardStandardStreams() noexcept {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is `fd` itself, as the lower ones are open by now. Without
    // /dev/null (a bare chroot) the descriptor stays closed: nothing better is at hand.
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd && opened >= 0) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace vorn::platform
