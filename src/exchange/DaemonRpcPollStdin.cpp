// The standard-input poll: never waits, hands over at most kMaxPollBytes, and reports the end
// of input only when a read meets it or the input fails.
#include <algorithm>
#include <exception>
#include <new>
#include <vector>

#include "exchange/DaemonRpc.hpp"
#include "platform/InputAvailable.hpp"
#include "shared/NonFatal.hpp"

namespace vorn::DaemonRpc {

StdinResult pollInput(int fd) {
  auto polled = NonFatal::Try([&] {
    int len = platform::bytesAvailable(fd);
    if (len < 1) {
      // Nothing pending, yet a read would return at once: the input has ended (a closed pipe,
      // the end of a file, Ctrl-D on a terminal). Without this look the end would never be
      // reported and a reader on the daemon's side would wait for ever.
      if (!platform::readableNow(fd)) return StdinResult{{}, false};
      len = kMaxPollBytes;
    }
    len = std::min(len, kMaxPollBytes);
    std::vector<char> buffer(static_cast<std::size_t>(len));
    auto count = platform::readSome(fd, buffer.data(), buffer.size());
    if (!count) return StdinResult{{}, true};
    return StdinResult{std::vector<uint8_t>(buffer.begin(), buffer.begin() + *count), false};
  });
  // A failing input counts as ended.
  return polled.isSuccess() ? std::move(polled).get() : StdinResult{{}, true};
}

StdinResult defaultPollStdin() { return pollInput(0); }

}  // namespace vorn::DaemonRpc
