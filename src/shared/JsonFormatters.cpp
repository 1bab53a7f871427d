// GCC 12 under -fsanitize reports std::regex's own std::function members as maybe
// uninitialised (a known false positive inside libstdc++); keep the build output clean.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "shared/JsonFormatters.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "shared/BuildCtx.hpp"
#include "shared/MappedRoots.hpp"

namespace vorn {

using json::Codec;
using json::Json;
using json::JsonPath;

// ---- value types ----

std::string RelPath::toString() const {
  std::string out;
  for (int32_t i = 0; i < ups; ++i) out += out.empty() ? ".." : "/..";
  for (const auto& s : segments) {
    if (!out.empty()) out += '/';
    out += s;
  }
  return out;
}

RelPath RelPath::parse(std::string_view text) {
  if (text.starts_with('/')) throw InvalidArgument("Path is not relative: " + std::string(text));
  RelPath out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view seg = text.substr(start, end - start);
    if (seg == "..") {
      if (out.segments.empty()) {
        ++out.ups;
      } else {
        out.segments.pop_back();
      }
    } else if (!seg.empty() && seg != ".") {
      out.segments.emplace_back(seg);
    }
    start = end + 1;
  }
  return out;
}

std::string SubPath::toString() const { return RelPath{0, segments}.toString(); }

SubPath SubPath::parse(std::string_view text) {
  RelPath rel = RelPath::parse(text);
  if (rel.ups > 0) throw InvalidArgument("Sub-path goes above its base: " + std::string(text));
  return SubPath{std::move(rel.segments)};
}

namespace {

// std::regex reads a back-reference number or a repetition count into a `long` without an
// overflow check (undefined behaviour for a long digit run), and a count copies the pattern
// that many times. Patterns come from outside, so back-references are refused and counts are
// held to a size that cannot overflow.
constexpr std::size_t kMaxCountDigits = 4;

void refuseUnsafePattern(const std::string& source) {
  auto refuse = [&](const std::string& why) {
    throw InvalidArgument("Invalid regular expression '" + source + "': " + why);
  };
  bool inClass = false;
  for (std::size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (c == '\\' && i + 1 < source.size()) {
      const char next = source[i + 1];
      if ((next >= '1' && next <= '9') || next == 'k') {
        refuse("back-references are not supported");
      }
      ++i;
    } else if (c == '[') {
      inClass = true;
    } else if (c == ']') {
      inClass = false;
    } else if (c == '{' && !inClass) {
      std::size_t digits = 0;
      for (std::size_t j = i + 1; j < source.size() && source[j] != '}'; ++j) {
        const bool digit = source[j] >= '0' && source[j] <= '9';
        digits = digit ? digits + 1 : 0;
        if (digits > kMaxCountDigits) refuse("repetition count too large");
      }
    }
  }
}

}  // namespace

Pattern::Pattern(std::string source) : source_(std::move(source)) {
  refuseUnsafePattern(source_);
  try {
    regex_ = std::regex(source_, std::regex::ECMAScript);
  } catch (const std::regex_error& e) {
    throw InvalidArgument("Invalid regular expression '" + source_ + "': " + e.what());
  }
}

namespace {

// ---- Base64, RFC 4648 basic alphabet ----

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(const std::vector<uint8_t>& in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (std::size_t rest = in.size() - i; rest > 0) {
    uint32_t v = in[i] << 16;
    if (rest == 2) v |= in[i + 1] << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string hexByte(unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  return {kHex[c >> 4], kHex[c & 15]};
}

// Padding may be left out; once it starts, only the padding that completes the unit may follow.
std::vector<uint8_t> base64Decode(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != '='; ++i) {
    int v = base64Value(text[i]);
    if (v < 0) {
      throw InvalidArgument("Illegal base64 character " +
                            hexByte(static_cast<unsigned char>(text[i])));
    }
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>((acc >> bits) & 0xFF));
    }
  }
  std::size_t unit = i % 4;
  if (unit == 1) throw InvalidArgument("Last unit does not have enough valid bits");
  if (i < text.size()) {
    std::size_t pad = text.size() - i;
    bool padOnly = text.substr(i).find_first_not_of('=') == std::string_view::npos;
    if (!padOnly || unit == 0 || pad != 4 - unit) {
      throw InvalidArgument("Input byte array has incorrect ending byte at " + std::to_string(i));
    }
  }
  return out;
}

// ---- file URIs ----

bool uriPathChar(unsigned char c) {
  if (std::isalnum(c) && c < 0x80) return true;
  return std::string_view("-_.~!$&'()*+,;=:@/").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

std::string collapseSlashes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string fileUri(const std::filesystem::path& p) {
  std::filesystem::path abs = p.is_absolute() ? p : std::filesystem::absolute(p);
  // "." and ".." stay as written, as the reader keeps them: what is written reads back.
  std::string text = collapseSlashes(abs.generic_string());
  std::string out = "file://";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (uriPathChar(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::filesystem::path pathOfFileUri(const std::string& uri) {
  auto refuse = [&](const std::string& why) -> std::filesystem::path {
    throw InvalidArgument(why + ": " + uri);
  };
  for (unsigned char c : uri) {
    if (c <= 0x20 || c == 0x7F ||
        std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos) {
      return refuse("Illegal character in URI");
    }
  }
  std::size_t colon = uri.find(':');
  if (colon == std::string::npos) return refuse("URI is not absolute");
  std::string scheme = uri.substr(0, colon);
  for (auto& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (scheme != "file") return refuse("URI scheme is not \"file\"");
  std::string_view rest = std::string_view(uri).substr(colon + 1);
  if (rest.find_first_of("?#") != std::string_view::npos) {
    return refuse("URI has a query or fragment component");
  }
  if (rest.starts_with("//")) {
    std::size_t slash = rest.find('/', 2);
    if (slash != 2) return refuse("URI has an authority component");
    rest = rest.substr(2);
  }
  if (!rest.starts_with('/')) return refuse("URI is not hierarchical");
  std::string decoded;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      decoded += rest[i];
      continue;
    }
    if (i + 2 >= rest.size()) return refuse("Malformed escape in URI");
    int hi = hexValue(rest[i + 1]);
    int lo = hexValue(rest[i + 2]);
    if (hi < 0 || lo < 0) return refuse("Malformed escape in URI");
    decoded += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  if (decoded.find('\0') != std::string::npos) return refuse("URI path holds a NUL character");
  return std::filesystem::path(collapseSlashes(decoded));
}

// A text-form codec: a JSON string (numbers and booleans read as their text); null, arrays
// and objects are refused.
template <class T, class To, class From>
Codec<T> textForm(To to, From from) {
  static const Codec<std::string> strictText([](const std::string& s) { return Json(s); },
                                             [](const Json& j, JsonPath& path) {
                                               if (j.is_null())
                                                 json::failExpected(path, "string", j);
                                               return json::text().read(j, path);
                                             });
  return json::transform<T>(strictText, to, from);
}

// "declaringClass" and "methodName" must be strings; the missing-key error names one key.
const Json& requireKey(const Json& j, const char* key, JsonPath& path) {
  auto it = j.find(key);
  if (it == j.end()) json::fail(path, std::string("missing keys in dictionary: ") + key);
  return *it;
}

std::string requireString(const Json& j, const char* key, JsonPath& path) {
  const Json& v = requireKey(j, key, path);
  if (!v.is_string()) {
    auto scope = path.key(key);
    json::failExpected(path, "string", v);
  }
  return v.get<std::string>();
}

StackFrame readStackFrame(const Json& j, JsonPath& path) {
  if (!j.is_object()) json::failExpected(path, "dictionary", j);
  StackFrame f;
  f.declaringClass = requireString(j, "declaringClass", path);
  f.methodName = requireString(j, "methodName", path);
  const Json& file = requireKey(j, "fileName", path);
  {
    auto scope = path.key("fileName");
    if (!file.is_array()) json::failExpected(path, "sequence", file);
    if (!file.empty()) {
      auto first = path.index(0);
      if (!file[0].is_string()) json::failExpected(path, "string", file[0]);
      f.fileName = file[0].get<std::string>();
    }
  }
  const Json& line = requireKey(j, "lineNumber", path);
  auto scope = path.key("lineNumber");
  if (!line.is_number()) json::failExpected(path, "number", line);
  if (line.is_number_integer() && !line.is_number_unsigned()) {
    int64_t v = line.get<int64_t>();
    f.lineNumber = static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                            std::numeric_limits<int32_t>::max()));
  } else {
    double d = std::trunc(line.get<double>());
    if (std::isnan(d)) d = 0;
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
        std::string expanded = MappedRoots::decodeKnownRootsInPath(text);
        if (!expanded.starts_with('/')) throw InvalidArgument("Path is not absolute: " + text);
        // The system calls would stop at a NUL and open a shorter path than the one read.
        if (expanded.find('\0') != std::string::npos) {
          std::string shown;
          for (char ch : text) shown += ch == '\0' ? std::string("\\u0000") : std::string(1, ch);
          throw InvalidArgument("Path holds a NUL character: " + shown);
        }
        // "/.." would fold into "/" silently; a path that climbs above the root is refused.
        int depth = 0;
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
      textForm<std::filesystem::path>([](const std::filesystem::path& p) { return fileUri(p); },
                                      [](const std::string& t) { return pathOfFileUri(t); });
  return c;
}

const Codec<Pattern>& regexReadWrite() {
  static const auto c = textForm<Pattern>([](const Pattern& p) { return p.source(); },
                                          [](std::string t) { return Pattern(std::move(t)); });
  return c;
}

const Codec<Bytes>& bytesReadWrite() {
  static const auto c =
      textForm<Bytes>([](const Bytes& b) { return base64Encode(b.array); },
                      [](const std::string& t) { return Bytes{base64Decode(t)}; });
  return c;
}

const Codec<ProcessResult>& crFormat() {
  using Side = json::FailureOrValue<Bytes, Bytes>;
  static const auto chunk = json::transform<ProcessResult::Chunk>(
      json::failureOrValue(bytesReadWrite(), bytesReadWrite()),
      [](const ProcessResult::Chunk& ch) {
        return ch.stream == ProcessResult::Stream::Stdout ? Side(std::in_place_index<0>, ch.bytes)
                                                          : Side(std::in_place_index<1>, ch.bytes);
      },
      [](Side s) {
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
  static const Codec<StackFrame> c(writeStackFrame, readStackFrame);
  return c;
}

Result<AbsolutePath> PathTokensReader::read(const std::vector<std::string>& tokens) {
  return read(tokens, BuildCtx::workspaceRoot());
}

Result<AbsolutePath> PathTokensReader::read(const std::vector<std::string>& tokens,
                                            const AbsolutePath& workspaceRoot) {
  if (tokens.empty()) throw InvalidArgument("Missing value for a path argument");
  return Result<AbsolutePath>::Success{AbsolutePath::resolve(workspaceRoot, tokens.back())};
}

namespace Default {

const Codec<SubPath>& subPathRW() {
  static const auto c = textForm<SubPath>([](const SubPath& p) { return p.toString(); },
                                          [](const std::string& t) { return SubPath::parse(t); });
  return c;
}

const Codec<std::filesystem::path>& fileRW() {
  static const auto c = textForm<std::filesystem::path>(
      [](const std::filesystem::path& p) { return collapseSlashes(p.generic_string()); },
      [](const std::string& t) { return std::filesystem::path(collapseSlashes(t)); });
  return c;
}

const Codec<Severity>& severityRW() {
  static const auto c = textForm<Severity>(
      [](Severity s) -> std::string {
        switch (s) {
          case Severity::Error:
            return "error";
          case Severity::Warn:
            return "warn";
          case Severity::Info:
            return "info";
        }
        return "info";
      },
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
  static const auto c =
      json::record<Info>(json::field("clsName", &Info::clsName), json::field("msg", &Info::msg),
                         json::field("stack", &Info::stack, json::list(stackTraceRW())));
  return c;
}

}  // namespace Default
}  // namespace JsonFormatters
}  // namespace vorn
