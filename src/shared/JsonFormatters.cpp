// GCC 12 under -fsanitize reports std::regex's own std::function members as maybe
// uninitialised (a known false positive inside libstdc++); keep the build output clean.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "shared/JsonFormatters.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "shared/Base64.hpp"
#include "shared/FileUri.hpp"
#include "shared/MappedRoots.hpp"
#include "shared/Text.hpp"

namespace vorn {

using json::Codec;
using json::Json;
using json::JsonPath;

namespace {

// The URI of the path made absolute, without a directory's slash: "." and ".." stay as written,
// as the reader keeps them, so what is written reads back.
std::string nioPathUri(const std::filesystem::path& p) {
  // std::filesystem::absolute puts the current directory in front without resolving "." or "..",
  // so the result for a relative path depends on the directory at the time of writing.
  const std::filesystem::path abs = p.is_absolute() ? p : std::filesystem::absolute(p);
  return FileUri::encode(FileUri::collapseSlashes(abs.generic_string()),
                         FileUri::DirectorySlash::Omit);
}

// A text-form codec: a JSON string (numbers and booleans read as their text); null, arrays
// and objects are refused.
template <class T, class To, class From>
Codec<T> textForm(To to, From from) {
  static const Codec<std::string> strictText([](const std::string& s) { return Json(s); },
                                             [](const Json& j, JsonPath& path) {
                                               // Null is turned away before text() sees the value;
                                               // whatever text() accepts reaches the conversion as
                                               // a string.
                                               if (j.is_null())
                                                 json::failExpected(path, "string", j);
                                               return json::text().read(j, path);
                                             });
  // On writing, `to` makes the string; on reading, `from` takes the string and throws when it does
  // not fit the type.
  return json::transform<T>(strictText, to, from);
}

// "declaringClass" and "methodName" must be strings; the missing-key error names one key.
const Json& requireKey(const Json& j, const char* key, JsonPath& path) {
  auto it = j.find(key);
  // Fails before the key is entered on the path, so the missing name is carried by the message
  // itself.
  if (it == j.end()) json::fail(path, std::string("missing keys in dictionary: ") + key);
  return *it;
}

std::string requireString(const Json& j, const char* key, JsonPath& path) {
  const Json& v = requireKey(j, key, path);
  if (!v.is_string()) {
    // Entered just for the failure, so that the error points at the member and not at the object
    // around it.
    auto scope = path.key(key);
    json::failExpected(path, "string", v);
  }
  return v.get<std::string>();
}

// The keys are read in a fixed order, which decides the key named when several are missing:
// declaringClass, methodName, fileName, then lineNumber.
StackFrame readStackFrame(const Json& j, JsonPath& path) {
  if (!j.is_object()) json::failExpected(path, "dictionary", j);
  StackFrame f;
  f.declaringClass = requireString(j, "declaringClass", path);
  f.methodName = requireString(j, "methodName", path);
  const Json& file = requireKey(j, "fileName", path);
  {
    // The block ends this scope before "lineNumber" is entered, otherwise that key would be nested
    // under "fileName" in error paths.
    auto scope = path.key("fileName");
    if (!file.is_array()) json::failExpected(path, "sequence", file);
    // An empty array leaves fileName unset. Elements after the first are not looked at.
    if (!file.empty()) {
      auto first = path.index(0);
      if (!file[0].is_string()) json::failExpected(path, "string", file[0]);
      f.fileName = file[0].get<std::string>();
    }
  }
  const Json& line = requireKey(j, "lineNumber", path);
  auto scope = path.key("lineNumber");
  if (!line.is_number()) json::failExpected(path, "number", line);
  // Signed integers are clamped exactly as 64-bit values. Unsigned ones take the other branch,
  // because a value above the signed 64-bit maximum would turn negative in get<int64_t>() and
  // clamp to the wrong end.
  if (line.is_number_integer() && !line.is_number_unsigned()) {
    int64_t v = line.get<int64_t>();
    f.lineNumber = static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                            std::numeric_limits<int32_t>::max()));
  } else {
    // Truncation gives 12 for 12.9 and -2 for -2.7, which StackFrame then treats as native. A
    // double may round a huge integer, but such a value is clamped anyway.
    double d = std::trunc(line.get<double>());
    // NaN passes through clamp unchanged, and converting it to an integer is undefined, so it
    // becomes 0.
    if (std::isnan(d)) d = 0;
    // Must come before the cast, since converting an out-of-range double is undefined as well; 3e9
    // ends as 2147483647.
    d = std::clamp<double>(d, std::numeric_limits<int32_t>::min(),
                           std::numeric_limits<int32_t>::max());
    f.lineNumber = static_cast<int32_t>(d);
  }
  return f;
}

Json writeStackFrame(const StackFrame& f) {
  Json out = Json::object();
  out["declaringClass"] = f.declaringClass;
  out["methodName"] = f.methodName;
  // The optional name is written as an array of one or zero strings, the shape readStackFrame
  // expects.
  out["fileName"] = f.fileName ? Json::array({*f.fileName}) : Json::array();
  out["lineNumber"] = f.lineNumber;
  return out;
}

}  // namespace

namespace JsonFormatters {

const Codec<AbsolutePath>& pathReadWrite() {
  static const auto c = textForm<AbsolutePath>(
      [](const AbsolutePath& p) { return MappedRoots::encodeKnownRootsInPath(p); },
      [](const std::string& text) {
        // Roots are expanded first, so the checks below judge the real path, while most messages
        // quote the text as it was given.
        std::string expanded = MappedRoots::decodeKnownRootsInPath(text);
        if (!expanded.starts_with('/')) throw InvalidArgument("Path is not absolute: " + text);
        // The system calls would stop at a NUL and open a shorter path than the one read.
        if (expanded.find('\0') != std::string::npos) {
          std::string shown;
          // The NUL is spelled out because what() hands out a C string, which would end at a raw
          // one and hide the rest of the message.
          for (char ch : text) shown += ch == '\0' ? std::string("\\u0000") : std::string(1, ch);
          throw InvalidArgument("Path holds a NUL character: " + shown);
        }
        // "/.." would fold into "/" silently; a path that climbs above the root is refused.
        int depth = 0;
        // depth counts the named segments below the root. "/a/../b" goes 1, 0, 1 and passes;
        // "/a/../../b" goes 1, 0, -1 and is refused. The root itself, "." and the empty segment
        // left by a trailing slash do not count.
        for (const auto& seg : std::filesystem::path(expanded)) {
          std::string s = seg.string();
          if (s == "..") {
            if (--depth < 0) throw InvalidArgument("Path climbs above the root: " + text);
          } else if (!s.empty() && s != "." && s != "/") {
            ++depth;
          }
        }
        return AbsolutePath(expanded);
      });
  return c;
}

const Codec<RelPath>& relPathRW() {
  static const auto c = textForm<RelPath>([](const RelPath& p) { return p.toString(); },
                                          [](const std::string& t) { return RelPath::parse(t); });
  return c;
}

const Codec<std::filesystem::path>& nioPathRW() {
  static const auto c =
      textForm<std::filesystem::path>([](const std::filesystem::path& p) { return nioPathUri(p); },
                                      [](const std::string& t) { return FileUri::decode(t); });
  return c;
}

const Codec<Pattern>& regexReadWrite() {
  // The source text is what travels; reading builds a new Pattern from it, so a bad expression
  // fails at read time and not at first use.
  static const auto c = textForm<Pattern>([](const Pattern& p) { return p.source(); },
                                          [](std::string t) { return Pattern(std::move(t)); });
  return c;
}

const Codec<Bytes>& bytesReadWrite() {
  static const auto c =
      textForm<Bytes>([](const Bytes& b) { return Base64::encode(b.array); },
                      [](const std::string& t) { return Bytes{Base64::decode(t)}; });
  return c;
}

// Builds the codec in two steps: a chunk is mapped to a two-way variant whose index stands for the
// stream, and the record then lists such chunks. The static chunk codec has to be declared first,
// as the record's initialiser uses it.
const Codec<ProcessResult>& crFormat() {
  using Side = json::FailureOrValue<Bytes, Bytes>;
  static const auto chunk = json::transform<ProcessResult::Chunk>(
      json::failureOrValue(bytesReadWrite(), bytesReadWrite()),
      [](const ProcessResult::Chunk& ch) {
        // Both alternatives are Bytes, so the index must be given explicitly; the type alone could
        // not select one. An error chunk holding the byte 0x4D is written as [1,"TQ=="].
        return ch.stream == ProcessResult::Stream::Stdout ? Side(std::in_place_index<0>, ch.bytes)
                                                          : Side(std::in_place_index<1>, ch.bytes);
      },
      [](Side s) {
        // Mirrors the writer's choice of index; changing one side alone would swap the two
        // streams.
        if (s.index() == 0)
          return ProcessResult::Chunk{ProcessResult::Stream::Stdout, std::get<0>(s)};
        return ProcessResult::Chunk{ProcessResult::Stream::Stderr, std::get<1>(s)};
      });
  static const auto c =
      json::record<ProcessResult>(json::field("command", &ProcessResult::command),
                                  json::field("exitCode", &ProcessResult::exitCode),
                                  json::field("chunks", &ProcessResult::chunks, json::list(chunk)));
  return c;
}

const Codec<StackFrame>& stackTraceRW() {
  // Passes the hand-written pair straight to Codec, since a frame is a JSON object and textForm
  // handles strings.
  static const Codec<StackFrame> c(writeStackFrame, readStackFrame);
  return c;
}

namespace Default {

const Codec<SubPath>& subPathRW() {
  static const auto c = textForm<SubPath>([](const SubPath& p) { return p.toString(); },
                                          [](const std::string& t) { return SubPath::parse(t); });
  return c;
}

const Codec<std::filesystem::path>& fileRW() {
  // Unlike nioPathRW, this neither makes the path absolute nor escapes anything: "a b//c/" is
  // written as "a b/c", and a relative path stays relative. Collapsing on both sides gives equal
  // results for texts that differ just in slashes.
  static const auto c = textForm<std::filesystem::path>(
      [](const std::filesystem::path& p) { return FileUri::collapseSlashes(p.generic_string()); },
      [](const std::string& t) { return std::filesystem::path(FileUri::collapseSlashes(t)); });
  return c;
}

const Codec<Severity>& severityRW() {
  // Writing lower-cases the name from toString, but reading compares exactly, so "Error" is
  // refused. A further Severity value would need its own line in the reader, or its written form
  // could not be read back.
  static const auto c =
      textForm<Severity>([](Severity s) { return Text::toLowerAscii(toString(s)); },
                         [](const std::string& t) {
                           if (t == "error") return Severity::Error;
                           if (t == "warn") return Severity::Warn;
                           if (t == "info") return Severity::Info;
                           throw InvalidArgument("invalid severity: " + t);
                         });
  return c;
}

const Codec<Result<>::Failure::ExceptionInfo>& resultFailureExceptionInfoRw() {
  using Info = Result<>::Failure::ExceptionInfo;
  // Frames go through stackTraceRW, so its clamping and key checks apply inside error records too.
  // Calling the function builds that codec on demand, which leaves no dependence on the
  // initialisation order of statics.
  static const auto c =
      json::record<Info>(json::field("clsName", &Info::clsName), json::field("msg", &Info::msg),
                         json::field("stack", &Info::stack, json::list(stackTraceRW())));
  return c;
}

}  // namespace Default
}  // namespace JsonFormatters
}  // namespace vorn
