// The JSON forms of the value types that records of every layer hold: paths, patterns, byte
// blobs, process results, stack frames, severities and error records. Each codec is built once,
// on first use, and is immutable afterwards. Reading errors are json::JsonReadError.
#pragma once

#include <filesystem>
#include <string>

#include "shared/AbsolutePath.hpp"
#include "shared/Error.hpp"
#include "shared/Result.hpp"
#include "shared/Severity.hpp"
#include "shared/ValueTypes.hpp"
#include "shared/json/Codecs.hpp"

namespace vorn {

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
