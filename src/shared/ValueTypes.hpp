// The plain value types that records of every layer hold: relative paths, byte blobs, compiled
// patterns and process results. Their JSON forms are in JsonFormatters.
#pragma once

#include <cstdint>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// A relative path: `ups` levels up, then `segments` (none of them "." or "..").
struct RelPath {
  int32_t ups = 0;
  std::vector<std::string> segments;
  bool operator==(const RelPath&) const = default;
  // "../../a/b"; "" for no levels and no segments.
  std::string toString() const;
  // Normalises `text` ("." dropped, "x/.." cancelled). Throws InvalidArgument for an absolute text.
  static RelPath parse(std::string_view text);
};

// A relative path that never goes up.
struct SubPath {
  std::vector<std::string> segments;
  bool operator==(const SubPath&) const = default;
  // The segments joined by "/".
  std::string toString() const;
  // Throws InvalidArgument for an absolute text or one that goes above its base.
  static SubPath parse(std::string_view text);
};

// An immutable byte blob; equal when the bytes are.
struct Bytes {
  std::vector<uint8_t> array;
  bool operator==(const Bytes&) const = default;
};

// A compiled regular expression (ECMAScript grammar, no flags) that keeps its source text.
class Pattern {
 public:
  // Throws InvalidArgument with the compiler's message when `source` does not compile.
  explicit Pattern(std::string source);
  const std::string& source() const { return source_; }
  const std::regex& regex() const { return regex_; }
  bool operator==(const Pattern& o) const { return source_ == o.source_; }

 private:
  std::string source_;
  std::regex regex_;
};

// The outcome of a finished process: its command line, exit code and output in arrival order.
struct ProcessResult {
  enum class Stream { Stdout, Stderr };
  struct Chunk {
    Stream stream = Stream::Stdout;
    Bytes bytes;
    bool operator==(const Chunk&) const = default;
  };
  std::vector<std::string> command;
  int32_t exitCode = 0;
  std::vector<Chunk> chunks;
  bool operator==(const ProcessResult&) const = default;
};

}  // namespace vorn
