#include "shared/ParseArgs.hpp"

#include <cstdio>
#include <optional>

#include "shared/Error.hpp"
#include "shared/Utf8.hpp"

namespace vorn::ParseArgs {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// "Position L:C, found \"...\"": line breaks are \n, \r, \r\n or \n\r; columns and the
// ten-character excerpt count code points.
std::string positionReport(std::string_view text, std::size_t at) {
  std::size_t line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < at; ++i) {
    char c = text[i];
    if (c != '\n' && c != '\r') continue;
    char pair = c == '\n' ? '\r' : '\n';
    if (i + 1 < at && text[i + 1] == pair) ++i;
    ++line;
    lineStart = i + 1;
  }
  const std::size_t column = 1 + Utf8::countCodePoints(text.substr(lineStart, at - lineStart));
  std::string excerpt;
  std::size_t taken = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    char c = text[i];
    if (!Utf8::isContinuationByte(c) && taken++ == 10) break;
    switch (c) {
      case '"':
        excerpt += "\\\"";
        break;
      case '\\':
        excerpt += "\\\\";
        break;
      case '\n':
        excerpt += "\\n";
        break;
      case '\r':
        excerpt += "\\r";
        break;
      case '\t':
        excerpt += "\\t";
        break;
      case '\b':
        excerpt += "\\b";
        break;
      case '\f':
        excerpt += "\\f";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
          excerpt += buf;
        } else {
          excerpt += c;
        }
    }
  }
  return "Position " + std::to_string(line) + ":" + std::to_string(column) + ", found \"" +
         excerpt + "\"";
}

class Splitter {
 public:
  explicit Splitter(std::string_view text) : text_(text) {}

  std::vector<std::string> run() {
    std::vector<std::string> words;
    skipBlanks();
    // A word is taken only where one can start; blanks before a place where none can are the
    // trailing blanks, and the end of the text must follow them.
    while (pos_ < text_.size()) {
      std::size_t wordStart = pos_;
      std::optional<std::string> word = arg();
      if (!word) {
        pos_ = wordStart;
        break;
      }
      words.push_back(std::move(*word));
      std::size_t afterWord = pos_;
      skipBlanks();
      if (pos_ == afterWord || pos_ == text_.size() || !canStartPart(pos_)) break;
    }
    skipBlanks();
    if (pos_ != text_.size()) fail(pos_);
    return words;
  }

 private:
  bool canStartPart(std::size_t at) const {
    char c = text_[at];
    if (isBlank(c)) return false;
    if (c == '\\') return at + 1 < text_.size();
    return true;
  }

  void skipBlanks() {
    while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
  }

  [[noreturn]] void fail(std::size_t at) const {
    throw InvalidArgument("Failed to parse shell args: " + positionReport(text_, at));
  }

  // One or more adjacent parts; nullopt when none starts here.
  std::optional<std::string> arg() {
    std::optional<std::string> word;
    while (pos_ < text_.size() && canStartPart(pos_)) {
      if (!word) word.emplace();
      char c = text_[pos_];
      if (c == '\'') {
        singleQuoted(*word);
      } else if (c == '"') {
        doubleQuoted(*word);
      } else {
        unquoted(*word);
      }
    }
    return word;
  }

  void singleQuoted(std::string& out) {
    std::size_t close = text_.find('\'', pos_ + 1);
    // Committed at the opening apostrophe: the closing one is expected at the end.
    if (close == std::string_view::npos) fail(text_.size());
    out.append(text_.substr(pos_ + 1, close - pos_ - 1));
    pos_ = close + 1;
  }

  void doubleQuoted(std::string& out) {
    ++pos_;
    while (pos_ < text_.size() && text_[pos_] != '"') {
      char c = text_[pos_];
      if (c == '\\') {
        // A final backslash completes no escape; the closing quote was expected there.
        if (pos_ + 1 >= text_.size()) fail(pos_);
        char e = text_[pos_ + 1];
        if (e != '"' && e != '\\') out += '\\';
        out += e;
        pos_ += 2;
      } else {
        out += c;
        ++pos_;
      }
    }
    if (pos_ >= text_.size()) fail(pos_);
    ++pos_;
  }

  void unquoted(std::string& out) {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (isBlank(c) || c == '\'' || c == '"') return;
      if (c == '\\') {
        if (pos_ + 1 >= text_.size()) return;
        out += text_[pos_ + 1];
        pos_ += 2;
      } else {
        out += c;
        ++pos_;
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::vector<std::string> parseShellArgs(std::string_view text) { return Splitter(text).run(); }

}  // namespace vorn::ParseArgs
