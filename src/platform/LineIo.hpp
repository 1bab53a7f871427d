// Text lines over file descriptors: a buffered reader that splits at LF, CR or CRLF and a
// writer that puts each whole line out with one call sequence. Both own their descriptor.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileIo.hpp"  // writeAllToFd, for the writers of whole texts
#include "platform/UniqueFd.hpp"

namespace vorn::platform {

// Reads lines from a descriptor through a fixed buffer (64 KiB unless told otherwise).
class LineReader {
 public:
  static constexpr std::size_t kDefaultBufferSize = std::size_t{64} << 10;
  // A line longer than this is refused rather than held, so a peer cannot exhaust memory.
  static constexpr std::size_t kDefaultMaxLineBytes = std::size_t{64} << 20;

  explicit LineReader(UniqueFd fd, std::size_t bufferSize = kDefaultBufferSize,
                      std::size_t maxLineBytes = kDefaultMaxLineBytes);

  // The next line without its terminator; nullopt at end of input (and after it). EINTR is
  // retried; a read error, or a line over the limit, throws IoError. After a line over the
  // limit every later call throws the same error: the rest of that line is never handed out as
  // a line of its own.
  // Bytes that are not valid UTF-8 come back as U+FFFD, as a UTF-8 decoder would give them.
  std::optional<std::string> readLine();
  // As readLine, but the bytes as received, seen in place: the view stays valid until the next
  // call (a line that ends inside the buffer is not copied at all).
  std::optional<std::string_view> readLineView();
  // Closes the descriptor; later reads give nullopt.
  void close();
  int fd() const { return fd_.get(); }

 private:
  bool fill();  // false at end of input
  UniqueFd fd_;
  std::vector<char> buffer_;
  std::string pending_;  // a line that crossed the end of the buffer
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t maxLineBytes_;
  bool skipLf_ = false;  // the last line ended at a CR: a LF right after it belongs to it
  bool eof_ = false;
  bool overLimit_ = false;
};

// Writes whole lines to a descriptor: the text and a line feed, looping over short writes and
// EINTR. On a socket a closed peer gives IoError, never SIGPIPE.
class LineWriter {
 public:
  explicit LineWriter(UniqueFd fd);

  // Throws IoError "Cannot write line: <system error>".
  void writeLine(std::string_view text);
  void close();
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
  bool socket_ = true;  // cleared once sendmsg reports ENOTSOCK
};

// `text` with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string sanitizeUtf8(std::string text);

}  // namespace vorn::platform
