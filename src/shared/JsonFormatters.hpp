// The JSON forms of the value types that records of every layer hold: paths, patterns, byte
// blobs, process results, stack frames, severities and error records. Each codec is built once,
// on first use, and is immutable afterwards. Reading errors are json::JsonReadError.
#pragma once

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "shared/AbsolutePath.hpp"
#include "shared/Error.hpp"
#include "shared/Result.hpp"
#include "shared/Severity.hpp"
#include "shared/json/Codecs.hpp"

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

namespace JsonFormatters {

// The path's absolute text, a known root abbreviated (MappedRoots); reading expands the root
// and refuses a text that is still relative or climbs above "/".
const json::Codec<AbsolutePath>& pathReadWrite();
// "../a/b"; reading refuses an absolute text.
const json::Codec<RelPath>& relPathRW();
// A platform path as its file URI ("file:///a%20b"), made absolute against the current
// directory first; reading refuses a text that is not a local file URI.
const json::Codec<std::filesystem::path>& nioPathRW();
// The pattern's source text; reading refuses a text that does not compile.
const json::Codec<Pattern>& regexReadWrite();
// Base64 (RFC 4648 basic alphabet, padded, one line); reading refuses other characters.
const json::Codec<Bytes>& bytesReadWrite();
// {"command":[..],"exitCode":n,"chunks":[[0|1,"base64"],..]}; 0 marks standard output.
const json::Codec<ProcessResult>& crFormat();
// {"declaringClass","methodName","fileName":[] or [name],"lineNumber"}; the line number is
// cut toward zero and held to the 32-bit range; the first missing key is named.
const json::Codec<StackFrame>& stackTraceRW();

// Reader of one path-typed command-line option: the last token, resolved against the
// workspace root (BuildCtx) and normalised.
struct PathTokensReader {
  static constexpr std::string_view shortName = "path";
  static constexpr bool allowEmpty = false;
  static constexpr bool alwaysRepeatable = false;
  static constexpr bool isConstant = false;
  static constexpr bool isLeftover = false;

  // Always a success; throws InvalidArgument when `tokens` is empty.
  static Result<AbsolutePath> read(const std::vector<std::string>& tokens);
  // As above against an explicit workspace root.
  static Result<AbsolutePath> read(const std::vector<std::string>& tokens,
                                   const AbsolutePath& workspaceRoot);
};

namespace Default {

// The segments joined by "/"; reading refuses absolute texts and texts that go up.
const json::Codec<SubPath>& subPathRW();
// A file object as its path text, normalised the platform's way (repeated and trailing "/"
// dropped; "." and ".." kept).
const json::Codec<std::filesystem::path>& fileRW();
// "error", "warn" or "info"; reading refuses any other text, naming it.
const json::Codec<Severity>& severityRW();
// {"clsName","msg" (null when absent),"stack":[frames]}, all three always written and
// required. Wrap in json::optional() to read null as an absent record.
const json::Codec<Result<>::Failure::ExceptionInfo>& resultFailureExceptionInfoRw();

}  // namespace Default
}  // namespace JsonFormatters
}  // namespace vorn
