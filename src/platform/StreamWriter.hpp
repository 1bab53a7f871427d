// Whole texts to a descriptor that someone else owns (standard output or error), for writers
// that call it once per text. It learns on the first write whether the descriptor is a socket,
// so every later text costs one system call rather than a failed send(2) and a write(2).
#pragma once

#include <string_view>

#include "shared/Error.hpp"

namespace vorn::platform {

// A write to a pipe or socket whose reader has gone (EPIPE): nothing written there will be
// read again. A reader that stops early (`| head`) is no failure of the writer's.
class ReaderGone : public IoError {
 public:
  using IoError::IoError;
  std::string typeName() const override { return "vorn::platform::ReaderGone"; }
};

class StreamWriter {
 public:
  explicit StreamWriter(int fd) : fd_(fd) {}

  // All of `data`, retrying after signals and short writes, and waiting while a non-blocking
  // descriptor is full; a socket is written without SIGPIPE. Throws ReaderGone or another
  // IoError "<what>: <system error>".
  void writeAll(std::string_view data, const char* what);
  int fd() const { return fd_; }

 private:
  int fd_;
  bool socket_ = true;  // cleared once send reports ENOTSOCK
};

}  // namespace vorn::platform
