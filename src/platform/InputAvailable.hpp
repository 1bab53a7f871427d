// Reading an input descriptor without waiting: how much it holds now, whether a read would
// return at once, and one read of what is there. Nothing here changes the descriptor's flags,
// which a terminal shares with every process attached to it.
#pragma once

#include <cstddef>
#include <optional>

namespace vorn::platform {

// The bytes `fd` can deliver without blocking (FIONREAD). Throws IoError for a closed
// descriptor or one that cannot say (for example /dev/null).
int bytesAvailable(int fd);

// Whether a read of `fd` would return at once, with data or at end of input (poll with no
// wait). Throws IoError for a closed descriptor or when poll fails.
bool readableNow(int fd);

// One read of at most `size` bytes into `buffer`: the count read, 0 when a non-blocking
// descriptor has nothing, nullopt at end of input. EINTR is retried; other failures throw
// IoError.
std::optional<std::size_t> readSome(int fd, char* buffer, std::size_t size);

}  // namespace vorn::platform
