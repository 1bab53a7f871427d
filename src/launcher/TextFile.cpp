/*
 * Reads a whole file as checked UTF-8 text and cuts text into lines, working on bytes; the two
 * functions do not call each other.
 */
#include "launcher/TextFile.hpp"

#include "platform/AtomicFile.hpp"
#include "shared/Error.hpp"
#include "shared/Utf8.hpp"

namespace vorn::TextFile {

std::string readUtf8(const std::filesystem::path& path) {
  try {
    std::string bytes = platform::readFile(path);
    const size_t bad = Utf8::firstInvalid(bytes);
    if (bad != std::string_view::npos) {
      // The catch below wraps this error too, just like a failed read.
      throw IoError("Malformed UTF-8 input in " + path.string() + " at byte " +
                    std::to_string(bad));
    }
    return bytes;
  } catch (const IoError& e) {
    throw RuntimeError(e.message(), std::current_exception());
  }
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      lines.emplace_back(text.substr(start, i - start));
      // CR LF counts as one break; stepping by 1 would add an empty line between the two.
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  // "a\n\nb" gives "a", "" and "b"; "a\n" gives just "a".
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

}  // namespace vorn::TextFile
