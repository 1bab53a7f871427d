#include "rpc/ConsoleLineShortcut.hpp"

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <utility>

#include "shared/Utf8.hpp"

namespace vorn::rpc {

namespace {

// One forward pass over the line. Every method returns false as soon as the line leaves the
// canonical form; the caller then declines and the general reader decides.
class Scanner {
 public:
  explicit Scanner(std::string_view line) : at_(line.data()), end_(line.data() + line.size()) {}

  // The exact bytes of `expected` after optional blanks. Tokens are compared raw, so a key or tag
  // written with escapes is not the token (the general reader takes it instead).
  bool token(std::string_view expected) {
    skipBlanks();
    if (static_cast<size_t>(end_ - at_) < expected.size()) return false;
    if (std::memcmp(at_, expected.data(), expected.size()) != 0) return false;
    at_ += expected.size();
    return true;
  }

  // A JSON string after optional blanks whose text is `expected` (a plain token, or the same
  // text written with escapes, as the general reader reads it). Moves on only when it is.
  bool name(std::string_view expected) {
    if (token(expected)) return true;
    const char* start = at_;
    std::string decoded;
    if (string(decoded) && decoded == expected.substr(1, expected.size() - 2)) return true;
    at_ = start;
    return false;
  }

  // string() into `out` with room for the rest of the line, so a long text grows only once.
  bool text(std::string& out) {
    out.reserve(static_cast<size_t>(end_ - at_));
    return string(out);
  }

  // True when only blanks are left.
  bool atEnd() {
    skipBlanks();
    return at_ == end_;
  }

  // A JSON string after optional blanks, decoded into `out`. Refuses what the general reader
  // refuses (raw control characters, invalid UTF-8, unknown escapes); an unpaired surrogate
  // escape reads as U+FFFD, as the general reader reads it.
  bool string(std::string& out) {
    skipBlanks();
    if (at_ == end_ || *at_ != '"') return false;
    ++at_;
    for (;;) {
      const char* run = at_;
      unsigned char high = skipPlainBlocks() || skipPlainWords() ? 0x80 : 0;
      for (; at_ != end_ && plain(*at_); ++at_) high |= static_cast<unsigned char>(*at_);
      if (at_ != run) {
        // A run ends only at an ASCII byte, so no valid sequence crosses its edge.
        std::string_view bytes(run, static_cast<size_t>(at_ - run));
        if ((high & 0x80) != 0 && Utf8::firstInvalid(bytes) != std::string_view::npos) {
          return false;
        }
        out.append(bytes);
      }
      if (at_ == end_) return false;
      char c = *at_++;
      if (c == '"') return true;
      if (c != '\\' || !escape(out)) return false;
    }
  }

 private:
  static bool plain(char c) {
    return c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20;
  }

  // Skips sixteen plain bytes at a time while there are, and then the plain bytes of the
  // block that holds a quote, a backslash or a control byte; true when one of them was not
  // ASCII. Long texts are nearly all plain bytes, so this loop is most of forwarding's work.
  bool skipPlainBlocks() {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i lastControl = _mm_set1_epi8(0x1F);
    auto load = [](const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    auto stopsIn = [&](__m128i block) {
      const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(block, lastControl), lastControl);
      return _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)), control);
    };
    int highs = 0;
    // Long texts: four blocks per test.
    while (end_ - at_ >= 64) {
      const __m128i b0 = load(at_), b1 = load(at_ + 16), b2 = load(at_ + 32), b3 = load(at_ + 48);
      const __m128i stops = _mm_or_si128(_mm_or_si128(stopsIn(b0), stopsIn(b1)),
                                         _mm_or_si128(stopsIn(b2), stopsIn(b3)));
      if (_mm_movemask_epi8(stops) != 0) break;
      highs |= _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(b0, b1), _mm_or_si128(b2, b3)));
      at_ += 64;
    }
    while (end_ - at_ >= 16) {
      const __m128i block = load(at_);
      const int stops = _mm_movemask_epi8(stopsIn(block));
      const int blockHighs = _mm_movemask_epi8(block);
      if (stops != 0) {
        const int plainBytes = __builtin_ctz(static_cast<unsigned>(stops));
        highs |= blockHighs & ((1 << plainBytes) - 1);
        at_ += plainBytes;
        break;
      }
      highs |= blockHighs;
      at_ += 16;
    }
    return highs != 0;
#else
    return false;
#endif
  }

  // Skips eight plain bytes at a time while there are; true when one of them was not ASCII.
  // A word holding a quote, a backslash or a control byte is left to the byte loop.
  bool skipPlainWords() {
    constexpr uint64_t kOnes = 0x0101010101010101;
    constexpr uint64_t kHighs = 0x8080808080808080;
    uint64_t seen = 0;
    while (end_ - at_ >= 8) {
      uint64_t word;
      std::memcpy(&word, at_, sizeof word);
      const uint64_t quote = word ^ (kOnes * '"');
      const uint64_t backslash = word ^ (kOnes * '\\');
      const uint64_t stop = ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
                            ((word - kOnes * 0x20) & ~word);
      if ((stop & kHighs) != 0) break;
      seen |= word;
      at_ += 8;
    }
    return (seen & kHighs) != 0;
  }

  void skipBlanks() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
  }

  // The escape after a backslash.
  bool escape(std::string& out) {
    if (at_ == end_) return false;
    switch (*at_++) {
      case '"':
        out += '"';
        return true;
      case '\\':
        out += '\\';
        return true;
      case '/':
        out += '/';
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    char32_t unit = 0;
    if (!hex4(unit)) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // Only a low half right after pairs with it; anything else is read on its own.
      const char* next = at_;
      char32_t low = 0;
      if (end_ - at_ >= 2 && at_[0] == '\\' && at_[1] == 'u' && (at_ += 2, hex4(low)) &&
          low >= 0xDC00 && low <= 0xDFFF) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      } else {
        at_ = next;
        unit = kReplacement;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      unit = kReplacement;
    }
    Utf8::append(out, unit);
    return true;
  }

  // What a surrogate escape without its other half reads as (Python's json.dumps writes such
  // escapes for text it could not decode).
  static constexpr char32_t kReplacement = 0xFFFD;

  // Four hex digits (either case) into `unit`.
  bool hex4(char32_t& unit) {
    if (end_ - at_ < 4) return false;
    for (int i = 0; i < 4; ++i) {
      char c = *at_++;
      char32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<char32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<char32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<char32_t>(c - 'A' + 10);
      } else {
        return false;
      }
      unit = unit << 4 | digit;
    }
    return true;
  }

  const char* at_;
  const char* end_;
};

// Reads M; kOther when it is neither canonical form.
ConsoleLine readMessage(Scanner& in, bool toStderr, std::string& text) {
  if (in.name(R"("Flush")"))
    return toStderr ? ConsoleLine::kStderrFlush : ConsoleLine::kStdoutFlush;
  if (!in.token("{") || !in.name(R"("$type")") || !in.token(":") || !in.name(R"("Print")") ||
      !in.token(",") || !in.name(R"("s")") || !in.token(":") || !in.text(text) || !in.token("}")) {
    return ConsoleLine::kOther;
  }
  return toStderr ? ConsoleLine::kStderrPrint : ConsoleLine::kStdoutPrint;
}

// The daemon writes a Print record with exactly these bytes before its text: one comparison
// instead of a dozen tokens.
constexpr std::string_view kStdoutPrint = R"({"$type":"Stdout","msg":{"$type":"Print","s":)";
constexpr std::string_view kStderrPrint = R"({"$type":"Stderr","msg":{"$type":"Print","s":)";

}  // namespace

ConsoleLine scanConsoleLine(std::string_view line, std::string& text) {
  for (bool toStderr : {false, true}) {
    const std::string_view prefix = toStderr ? kStderrPrint : kStdoutPrint;
    if (line.starts_with(prefix)) {
      Scanner in(line.substr(prefix.size()));
      if (!in.text(text) || !in.token("}") || !in.token("}") || !in.atEnd()) {
        return ConsoleLine::kOther;
      }
      return toStderr ? ConsoleLine::kStderrPrint : ConsoleLine::kStdoutPrint;
    }
  }
  Scanner in(line);
  if (!in.token("{") || !in.name(R"("$type")") || !in.token(":")) return ConsoleLine::kOther;
  bool toStderr;
  if (in.name(R"("Stdout")")) {
    toStderr = false;
  } else if (in.name(R"("Stderr")")) {
    toStderr = true;
  } else {
    return ConsoleLine::kOther;
  }
  if (!in.token(",") || !in.name(R"("msg")") || !in.token(":")) return ConsoleLine::kOther;
  const ConsoleLine found = readMessage(in, toStderr, text);
  if (found == ConsoleLine::kOther || !in.token("}") || !in.atEnd()) return ConsoleLine::kOther;
  return found;
}

std::optional<VornRpcServerToClient::Message<json::Json>> readConsoleLine(std::string_view line) {
  namespace S = VornRpcServerToClient;
  std::string text;
  switch (scanConsoleLine(line, text)) {
    case ConsoleLine::kStdoutPrint:
      return S::Message<json::Json>(S::Stdout{RpcConsole::Print{std::move(text)}});
    case ConsoleLine::kStderrPrint:
      return S::Message<json::Json>(S::Stderr{RpcConsole::Print{std::move(text)}});
    case ConsoleLine::kStdoutFlush:
      return S::Message<json::Json>(S::Stdout{RpcConsole::Flush{}});
    case ConsoleLine::kStderrFlush:
      return S::Message<json::Json>(S::Stderr{RpcConsole::Flush{}});
    case ConsoleLine::kOther:
      break;
  }
  return std::nullopt;
}

}  // namespace vorn::rpc
