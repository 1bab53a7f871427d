// GCC 12 under -fsanitize reports std::regex's own std::function members as maybe
// uninitialised (a known false positive inside libstdc++); keep the build output clean.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "shared/ValueTypes.hpp"

#include "shared/Error.hpp"

namespace vorn {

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

}  // namespace vorn
