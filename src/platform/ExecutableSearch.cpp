/*
 * Walks the search path from left to right and returns the first match, so earlier folders win.
 */
#include "platform/ExecutableSearch.hpp"

#include <unistd.h>

namespace vorn::platform {

std::optional<std::filesystem::path> findExecutable(const std::string& name,
                                                    const std::string& searchPath) {
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  size_t start = 0;
  while (start <= searchPath.size()) {
    size_t end = searchPath.find(':', start);
    if (end == std::string::npos) end = searchPath.size();
    const std::string dir = searchPath.substr(start, end - start);
    // Moved on before the empty check, or `continue` would loop forever. For "/a::/b" start goes
    // 0, 3, 4, 7: "/a", an empty entry, "/b", then the end.
    start = end + 1;
    if (dir.empty()) continue;
    const std::filesystem::path candidate = std::filesystem::path(dir) / name;
    std::error_code ec;
    // Folders can pass the execute check too, hence the test for a regular file.
    if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

}  // namespace vorn::platform
