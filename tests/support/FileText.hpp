// Whole files as text in tests: read (empty when missing) and written (folders made first).
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vorn::testing {

inline std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Replaces the content of `file`, creating its parent folders.
inline void writeText(const std::filesystem::path& file, const std::string& content) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

}  // namespace vorn::testing
