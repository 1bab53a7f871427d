// The build header: the YAML block at the top of a root build file (`build.vorn`, in "//|"
// comment lines) or the whole of `build.vorn.yaml`, and the console flag.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vorn::constants::Util {

// The root build files whose header holds the launcher's settings, in the order they are looked
// for.
inline const std::vector<std::string> kRootBuildFileNames = {"build.vorn.yaml", "build.vorn"};

// The header text of a root build file, lines joined with "\n". A name ending ".yaml" gives
// the whole file unchanged. Misplaced or malformed "//|" lines throw VornException with a
// located error block; an unreadable or non-UTF-8 file throws RuntimeError (cause: IoError).
std::string readBuildHeader(const std::filesystem::path& buildFile,
                            const std::string& fileNameForMessages, bool allowAnyFile);

// The four-line error block "[error] file:line:col", the line text, a caret line, the message.
std::string formatError(const std::string& fileName, int32_t line, int32_t column,
                        const std::string& lineText, const std::string& message);

// Throws VornException whose message is the error block for the 0-based line `lineIndex`.
[[noreturn]] void throwBuildHeaderError(const std::string& fileName, int32_t lineIndex,
                                        const std::string& lineText, const std::string& message);

// True when standard input and standard output are both terminals; computed once.
bool hasConsole();

}  // namespace vorn::constants::Util
