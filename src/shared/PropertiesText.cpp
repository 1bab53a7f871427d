/*
 * Parses properties text into a map in three stages: logicalLines joins continued lines and drops
 * comments, parse splits each line into key and value, and unescape decodes each half. The split
 * must come before the decoding, because an escaped separator such as "\:" belongs to the key and
 * would look like a real one once decoded.
 */
#include "shared/PropertiesText.hpp"

#include <vector>

#include "shared/Error.hpp"
#include "shared/Text.hpp"
#include "shared/Utf8.hpp"

namespace vorn::PropertiesText {

namespace {

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\f'; }

// Logical lines: leading white space dropped, comments and blank lines skipped, a line ending
// in an odd number of backslashes joined with the next one (whose leading white space goes).
std::vector<std::string> logicalLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  bool continuing = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view natural = text.substr(pos, end - pos);
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    // "\r\n" counts as one break, so it does not yield an extra blank line that would end a
    // continuation.
    if (pos < text.size() && text[pos] == '\n' && (pos == end || text[pos - 1] == '\r')) ++pos;
    std::size_t start = 0;
    while (start < natural.size() && isWhite(natural[start])) ++start;
    natural.remove_prefix(start);
    // Within a continuation these tests are off: "a\" followed by "#b" gives "a#b", and a blank
    // line ends the entry.
    if (!continuing) {
      if (natural.empty()) continue;
      if (natural.front() == '#' || natural.front() == '!') continue;
    }
    std::size_t backslashes = 0;
    while (backslashes < natural.size() && natural[natural.size() - 1 - backslashes] == '\\') {
      ++backslashes;
    }
    // Backslashes pair up as escaped ones, so only an odd one out continues the line: two end it,
    // three leave two and join.
    continuing = backslashes % 2 == 1;
    current.append(natural.substr(0, natural.size() - (continuing ? 1 : 0)));
    if (!continuing) {
      lines.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is emptied before reuse.
      current.clear();
    }
  }
  // The text ended right after a continuation; the entry is kept without its last backslash.
  if (continuing) lines.push_back(std::move(current));
  return lines;
}

bool isHighSurrogate(char32_t u) { return u >= 0xD800 && u < 0xDC00; }
bool isLowSurrogate(char32_t u) { return u >= 0xDC00 && u < 0xE000; }

// Undoes the escapes of one key or value. A surrogate pair written as two adjacent escapes is
// one character; a surrogate without its partner has no UTF-8 form and becomes "?" in place,
// so nothing after it moves or pairs up with it.
std::string unescape(std::string_view s) {
  std::string out;
  char32_t pendingHigh = 0;
  auto flushPending = [&] {
    if (pendingHigh) out += '?';
    pendingHigh = 0;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c != '\\' || i + 1 >= s.size()) {
      flushPending();
      out += c;
      continue;
    }
    char e = s[++i];
    if (e != 'u') {
      flushPending();
      switch (e) {
        case 't':
          out += '\t';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 'f':
          out += '\f';
          break;
        default:
          out += e;
      }
      continue;
    }
    char32_t unit = 0;
    for (int k = 0; k < 4; ++k) {
      // Running out of text counts as a bad digit, so fewer than four digits throw.
      int v = i + 1 < s.size() ? Text::hexDigitValue(s[i + 1]) : -1;
      if (v < 0) throw InvalidArgument("Malformed \\uxxxx encoding.");
      unit = unit * 16 + static_cast<char32_t>(v);
      ++i;
    }
    if (isLowSurrogate(unit) && pendingHigh) {
      // For D83D then DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      Utf8::append(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (unit - 0xDC00));
      pendingHigh = 0;
      continue;
    }
    flushPending();
    if (isHighSurrogate(unit)) {
      pendingHigh = unit;
    } else if (isLowSurrogate(unit)) {
      out += '?';
    } else {
      Utf8::append(out, unit);
    }
  }
  flushPending();
  return out;
}

}  // namespace

Table parse(std::string_view text) {
  Table table;
  for (const std::string& line : logicalLines(text)) {
    std::size_t keyEnd = 0;
    bool escaped = false;
    // Finds the first unescaped separator: in "a\:b:c" the key text is "a\:b" and the value "c".
    for (; keyEnd < line.size(); ++keyEnd) {
      char c = line[keyEnd];
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '=' || c == ':' || isWhite(c)) {
        break;
      }
    }
    std::size_t valueStart = keyEnd;
    while (valueStart < line.size() && isWhite(line[valueStart])) ++valueStart;
    // Only one "=" or ":" is consumed, so "k = = v" has the value "= v".
    if (valueStart < line.size() && (line[valueStart] == '=' || line[valueStart] == ':')) {
      ++valueStart;
      while (valueStart < line.size() && isWhite(line[valueStart])) ++valueStart;
    }
    std::string_view view(line);
    table[unescape(view.substr(0, keyEnd))] = unescape(view.substr(valueStart));
  }
  return table;
}

}  // namespace vorn::PropertiesText
