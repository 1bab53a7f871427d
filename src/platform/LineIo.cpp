#include "platform/LineIo.hpp"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "shared/Error.hpp"

namespace vorn::platform {

LineReader::LineReader(UniqueFd fd, std::size_t bufferSize, std::size_t maxLineBytes)
    : fd_(std::move(fd)), buffer_(bufferSize == 0 ? 1 : bufferSize), maxLineBytes_(maxLineBytes) {}

bool LineReader::fill() {
  if (eof_ || !fd_) return false;
  for (;;) {
    ssize_t n = ::read(fd_.get(), buffer_.data(), buffer_.size());
    if (n > 0) {
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
      return true;
    }
    if (n == 0) {
      eof_ = true;
      return false;
    }
    if (errno == EINTR) continue;
    throw IoError(systemErrorText("Cannot read line", errno));
  }
}

namespace {
IoError overLimitError(std::size_t maxLineBytes) {
  return IoError("Cannot read line: longer than " + std::to_string(maxLineBytes) + " bytes");
}
}  // namespace

std::optional<std::string> LineReader::readLine() {
  if (overLimit_) throw overLimitError(maxLineBytes_);
  std::string line;
  bool any = false;  // something (even an empty line's terminator) was consumed
  for (;;) {
    if (begin_ == end_ && !fill()) {
      if (!any) return std::nullopt;
      return sanitizeUtf8(std::move(line));  // the last line had no terminator
    }
    if (skipLf_) {
      skipLf_ = false;
      if (buffer_[begin_] == '\n') {
        ++begin_;
        continue;
      }
    }
    const char* start = buffer_.data() + begin_;
    const char* stop = buffer_.data() + end_;
    // The first LF, then any CR before it (memchr is much faster than a byte loop).
    const char* p = static_cast<const char*>(std::memchr(start, '\n', stop - start));
    if (!p) p = stop;
    if (const void* cr = std::memchr(start, '\r', p - start)) p = static_cast<const char*>(cr);
    std::size_t chunk = static_cast<std::size_t>(p - start);
    if (line.size() + chunk > maxLineBytes_) {
      overLimit_ = true;
      throw overLimitError(maxLineBytes_);
    }
    line.append(start, chunk);
    any = true;
    begin_ += chunk;
    if (p != stop) {
      skipLf_ = *p == '\r';
      ++begin_;
      return sanitizeUtf8(std::move(line));
    }
  }
}

void LineReader::close() {
  fd_.reset();
  begin_ = end_ = 0;
  eof_ = true;
}

LineWriter::LineWriter(UniqueFd fd) : fd_(std::move(fd)) {}

void LineWriter::writeLine(std::string_view text) {
  if (!fd_) throw IoError("Cannot write line: the stream is closed");
  static const char kLf = '\n';
  iovec parts[2] = {{const_cast<char*>(text.data()), text.size()}, {const_cast<char*>(&kLf), 1}};
  iovec* iov = parts;
  int count = 2;
  while (count > 0) {
    ssize_t n;
    if (socket_) {
      msghdr msg{};
      msg.msg_iov = iov;
      msg.msg_iovlen = static_cast<std::size_t>(count);
      n = ::sendmsg(fd_.get(), &msg, MSG_NOSIGNAL);
      if (n < 0 && errno == ENOTSOCK) {
        socket_ = false;
        continue;
      }
    } else {
      n = ::writev(fd_.get(), iov, count);
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      throw IoError(systemErrorText("Cannot write line", errno));
    }
    auto done = static_cast<std::size_t>(n);
    while (count > 0 && done >= iov->iov_len) {
      done -= iov->iov_len;
      ++iov;
      --count;
    }
    if (count > 0) {
      iov->iov_base = static_cast<char*>(iov->iov_base) + done;
      iov->iov_len -= done;
    }
  }
}

void LineWriter::close() { fd_.reset(); }

void writeAllToFd(int fd, std::string_view data, const char* what) {
  bool socket = true;
  while (!data.empty()) {
    ssize_t n = socket ? ::send(fd, data.data(), data.size(), MSG_NOSIGNAL)
                       : ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (socket && errno == ENOTSOCK) {
        socket = false;
        continue;
      }
      if (errno == EINTR) continue;
      throw IoError(systemErrorText(what, errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

namespace {

// Length of the valid UTF-8 sequence at s[i..n), or 0 when it is malformed; `consumed` is
// then the length of the maximal malformed prefix to replace (at least 1).
std::size_t validSequence(const unsigned char* s, std::size_t i, std::size_t n,
                          std::size_t& consumed) {
  unsigned char b = s[i];
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    consumed = 1;
    return 0;
  }
  std::size_t k = 1;
  for (; k < len; ++k) {
    if (i + k >= n) break;
    unsigned char c = s[i + k];
    unsigned char l = k == 1 ? lo : 0x80;
    unsigned char h = k == 1 ? hi : 0xBF;
    if (c < l || c > h) break;
  }
  if (k == len) return len;
  consumed = k;
  return 0;
}

}  // namespace

std::string sanitizeUtf8(std::string text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  std::size_t i = 0;
  // Fast path: most lines are ASCII (checked a word at a time) or already valid.
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, s + i, 8);
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < n && s[i] < 0x80) ++i;
  std::size_t consumed = 0;
  while (i < n) {
    std::size_t len = validSequence(s, i, n, consumed);
    if (len == 0) break;
    i += len;
  }
  if (i == n) return text;
  std::string out(text, 0, i);
  out.reserve(n + 8);
  while (i < n) {
    std::size_t len = validSequence(s, i, n, consumed);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      i += consumed;
    } else {
      out.append(text, i, len);
      i += len;
    }
  }
  return out;
}

}  // namespace vorn::platform
