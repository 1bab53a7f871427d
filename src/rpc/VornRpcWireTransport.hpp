// The bottom of the RPC channel: one message per text line over a pair of descriptors.
// Writes take a lock private to the transport so lines of different threads never interleave;
// reading takes none (one thread reads).
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/LineIo.hpp"
#include "shared/json/Codecs.hpp"

namespace vorn {

class VornRpcWireTransport {
 public:
  // Owns both descriptors (they may be two dups of one socket). `logDir` is never set by the
  // launcher.
  VornRpcWireTransport(std::string name, platform::UniqueFd serverToClient,
                       platform::UniqueFd clientToServer,
                       std::optional<std::filesystem::path> logDir = std::nullopt);
  VornRpcWireTransport(const VornRpcWireTransport&) = delete;
  VornRpcWireTransport& operator=(const VornRpcWireTransport&) = delete;

  const std::string& name() const { return name_; }
  const std::optional<std::filesystem::path>& logDir() const { return logDir_; }

  // The next line, empty ones included; nullopt at end of input. Read errors throw IoError.
  std::optional<std::string> read();

  // The next non-empty line parsed and decoded with `codec`; nullopt at end of input, after
  // logging "Transport wire broken." through `log`. Parse and decode errors (JsonReadError,
  // with the JSON path) reach the caller; the line is consumed.
  template <class T>
  std::optional<T> readAndTryToParse(const std::function<void(const std::string&)>& log,
                                     const json::Codec<T>& codec) {
    return readAndTryToParse(log, codec, [](std::string_view) { return std::optional<T>(); });
  }
  // As above, trying `shortcut` on each line first, on the bytes as received (seen in the read
  // buffer, so it must decline text that is not valid UTF-8): what it returns is taken as the
  // line's value (it must equal what `codec` would give); nullopt sends the line, invalid
  // bytes replaced by U+FFFD, to `codec`.
  template <class T, class Shortcut>
  std::optional<T> readAndTryToParse(const std::function<void(const std::string&)>& log,
                                     const json::Codec<T>& codec, Shortcut&& shortcut) {
    auto line = readNonEmptyLine(log);
    if (!line) return std::nullopt;
    if (std::optional<T> quick = shortcut(*line)) return quick;
    return decodeLine(*line, codec);
  }
  // The parts of readAndTryToParse, for a reader that handles some lines without a value: the
  // next non-empty line as received, valid until the next read (nullopt as above), and its
  // decoding.
  std::optional<std::string_view> readNonEmptyLine(
      const std::function<void(const std::string&)>& log) {
    for (;;) {
      auto line = serverToClient_.readLineView();
      if (!line) {
        log("Transport wire broken.");
        return std::nullopt;
      }
      if (!line->empty()) return line;
    }
  }
  template <class T>
  T decodeLine(std::string_view line, const json::Codec<T>& codec) {
    return codec.decode(platform::sanitizeUtf8(std::string(line)));
  }

  // One line and its flush under the write lock. A failed write is only recorded (checkError):
  // a dead peer shows on the reading side as end of input.
  void write(std::string_view text);
  // Renders compactly (member order kept, non-ASCII as is) outside the lock, then writes.
  template <class T>
  void writeSerialized(const T& value, const json::Codec<T>& codec) {
    write(codec.encode(value));
  }
  // Whether a write has failed.
  bool checkError() const;

  // Closes the reading side, then the writing side.
  void close();

 private:
  std::string name_;
  platform::LineReader serverToClient_;
  platform::LineWriter clientToServer_;
  mutable std::mutex writeSynchronizer_;
  bool writeFailed_ = false;  // guarded by writeSynchronizer_
  std::optional<std::filesystem::path> logDir_;
};

}  // namespace vorn
