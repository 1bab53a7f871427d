/*
 * Splits a byte stream into lines and writes lines out, each over a descriptor it owns. readLine
 * takes its bytes from readLineView and repairs them to valid UTF-8. readLineView scans the unread
 * part of buffer_, from begin_ to end_, has fill replace it once used up, and gathers a line in
 * pending_ only when it runs past the buffered bytes. LineWriter sends text and line feed together
 * and goes on from wherever a short write stopped.
 */
#include "platform/LineIo.hpp"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/FileIo.hpp"
#include "shared/Error.hpp"
#include "shared/Utf8.hpp"

namespace vorn::platform {

// A zero-size buffer would make read return 0, which fill takes for the end of input.
LineReader::LineReader(UniqueFd fd, std::size_t bufferSize, std::size_t maxLineBytes)
    : fd_(std::move(fd)), buffer_(bufferSize == 0 ? 1 : bufferSize), maxLineBytes_(maxLineBytes) {}

// Overwrites the buffer from its start, so it may run only once begin_ has reached end_.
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

// The first LF or CR in [start, stop), or stop: one pass, sixteen bytes at a time.
const char* findLineEnd(const char* start, const char* stop) {
  const char* at = start;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  auto ends = [&](const char* p) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_or_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(block, cr));
  };
  // Long lines: four blocks per test.
  for (; stop - at >= 64; at += 64) {
    const __m128i any = _mm_or_si128(_mm_or_si128(ends(at), ends(at + 16)),
                                     _mm_or_si128(ends(at + 32), ends(at + 48)));
    // Some byte of these 64 matches; the loop below finds which is first.
    if (_mm_movemask_epi8(any) != 0) break;
  }
  for (; stop - at >= 16; at += 16) {
    const int found = _mm_movemask_epi8(ends(at));
    // Bit i of the mask stands for byte i: for "ab\n" the lowest set bit is 2, so the result is at
    // + 2.
    if (found != 0) return at + __builtin_ctz(static_cast<unsigned>(found));
  }
#endif
  for (; at != stop; ++at) {
    if (*at == '\n' || *at == '\r') return at;
  }
  return stop;
}

IoError overLimitError(std::size_t maxLineBytes) {
  return IoError("Cannot read line: longer than " + std::to_string(maxLineBytes) + " bytes");
}
}  // namespace

std::optional<std::string> LineReader::readLine() {
  auto line = readLineView();
  if (!line) return std::nullopt;
  return sanitizeUtf8(std::string(*line));
}

std::optional<std::string_view> LineReader::readLineView() {
  if (overLimit_) throw overLimitError(maxLineBytes_);
  pending_.clear();
  bool any = false;  // something (even an empty line's terminator) was consumed
  for (;;) {
    if (begin_ == end_ && !fill()) {
      if (!any) return std::nullopt;
      return std::string_view(pending_);  // the last line had no terminator
    }
    // Checked after the refill, since a CR can end one read and its LF begin the next: "a\r" then
    // "\nb\n" gives "a" and "b". As any stays false, input that ends in this LF gives nullopt, not
    // an extra empty line.
    if (skipLf_) {
      skipLf_ = false;
      if (buffer_[begin_] == '\n') {
        ++begin_;
        continue;
      }
    }
    const char* start = buffer_.data() + begin_;
    const char* stop = buffer_.data() + end_;
    const char* p = findLineEnd(start, stop);
    std::size_t chunk = static_cast<std::size_t>(p - start);
    // The terminator does not count, so a line of exactly maxLineBytes_ passes.
    if (pending_.size() + chunk > maxLineBytes_) {
      overLimit_ = true;
      throw overLimitError(maxLineBytes_);
    }
    begin_ += chunk;
    if (p != stop && !any) {  // the whole line is in the buffer
      skipLf_ = *p == '\r';
      ++begin_;
      return std::string_view(start, chunk);
    }
    pending_.append(start, chunk);
    any = true;
    if (p != stop) {
      skipLf_ = *p == '\r';
      ++begin_;
      return std::string_view(pending_);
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
      // The failed sendmsg wrote nothing, so the same parts go out again through writev.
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
    // With "hello" and 3 bytes written, the first part is cut to "lo"; with 5 it is dropped and
    // only the line feed remains.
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

std::string sanitizeUtf8(std::string text) { return Utf8::repair(std::move(text)); }

}  // namespace vorn::platform
