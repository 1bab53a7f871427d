// The few file-descriptor reads and writes every platform wrapper needs, and the text of a
// failed system call; each written once so that EINTR and short writes are handled alike.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vorn::platform {

// "<what>: <strerror(err)>", the text of errors raised from a failed system call.
std::string systemErrorText(const std::string& what, int err);

// All of `data` to `fd`, retrying after signals and short writes. Sockets are written without
// SIGPIPE, so a closed peer gives an error instead of ending the process.
// Throws IoError "<what>: <system error>".
void writeAllToFd(int fd, std::string_view data, const std::string& what);

// Reads a whole file. Throws IoError "Cannot open <path>: …" or "Cannot read <path>: …".
std::string readFile(const std::filesystem::path& path);

}  // namespace vorn::platform
