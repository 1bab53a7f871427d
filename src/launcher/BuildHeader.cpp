#include "launcher/BuildHeader.hpp"

#include <unistd.h>

#include <vector>

#include "launcher/TextFile.hpp"
#include "platform/Terminal.hpp"
#include "shared/Error.hpp"
#include "shared/Text.hpp"

namespace vorn::constants::Util {

namespace {

constexpr std::string_view kHeaderPrefix = "//|";
constexpr std::string_view kHeaderLinePrefix = "//| ";

const char* const kMisplacedHeader = "YAML header comments can only occur at the start of the file";
const char* const kMissingBlank =
    "YAML header comments must start with `//| ` with a newline separating the `|` and the "
    "data on the right";

}  // namespace

std::string readBuildHeader(const std::filesystem::path& buildFile,
                            const std::string& fileNameForMessages, bool allowAnyFile) {
  const std::string name = buildFile.filename().string();
  if (name.ends_with(".yaml")) return TextFile::readUtf8(buildFile);

  const std::vector<std::string> lines = TextFile::splitLines(TextFile::readUtf8(buildFile));
  const size_t start = (!lines.empty() && lines[0].starts_with("#!")) ? 1 : 0;
  bool inHeader = true;
  std::vector<std::string> header;
  // The walk goes to the end of the file so that a stray header line further down is reported.
  for (size_t i = start; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (!line.starts_with(kHeaderPrefix)) {
      inHeader = false;
      continue;
    }
    const auto index = static_cast<int32_t>(i);
    if (!allowAnyFile && !name.starts_with("build.")) {
      throwBuildHeaderError(fileNameForMessages, index, line,
                            "YAML header can only be defined in the `build.vorn` file, not `" +
                                fileNameForMessages + "`");
    }
    if (!inHeader) throwBuildHeaderError(fileNameForMessages, index, line, kMisplacedHeader);
    if (line.size() >= 4 && !line.starts_with(kHeaderLinePrefix)) {
      throwBuildHeaderError(fileNameForMessages, index, line, kMissingBlank);
    }
    header.push_back(line.size() > 4 ? line.substr(4) : std::string());
  }
  return Text::join(header, "\n");
}

std::string formatError(const std::string& fileName, int32_t line, int32_t column,
                        const std::string& lineText, const std::string& message) {
  // Appended piece by piece: g++ 12 misreads `"literal" + std::string` here as an overlapping
  // copy.
  std::string out = "[error] ";
  out += fileName;
  if (line >= 0 && column >= 0) {
    out += ':';
    out += std::to_string(line);
    out += ':';
    out += std::to_string(column);
  }
  out += '\n';
  out += lineText;
  out += '\n';
  // Column 3 puts two spaces before the caret; column 0 would be printed in the location but draws
  // no caret.
  if (column >= 1) {
    out.append(static_cast<size_t>(column - 1), ' ');
    out += '^';
  }
  out += '\n';
  out += message;
  out += '\n';
  return out;
}

void throwBuildHeaderError(const std::string& fileName, int32_t lineIndex,
                           const std::string& lineText, const std::string& message) {
  throw VornException(formatError(fileName, lineIndex + 1, 1, lineText, message));
}

bool hasConsole() {
  static const bool console =
      platform::isTerminal(STDIN_FILENO) && platform::isTerminal(STDOUT_FILENO);
  return console;
}

}  // namespace vorn::constants::Util
