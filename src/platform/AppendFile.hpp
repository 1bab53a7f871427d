// Appending to a shared text file (the launcher log): several processes may append at once, so
// each entry goes out as one write at the end of the file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/StreamWriter.hpp"
#include "platform/UniqueFd.hpp"

namespace vorn::platform {

// Appends `content` with one O_APPEND write, creating the file (mode 0644 before the umask)
// and its missing parent folders. Throws IoError naming the file.
void appendToFile(const std::filesystem::path& file, std::string_view content);

// The same file kept open for a run of entries: created (with its folders) and opened on the
// first append, then each entry one O_APPEND write(2) through that descriptor.
class AppendFile {
 public:
  explicit AppendFile(std::filesystem::path file)
      : file_(std::move(file)), what_("Cannot append to " + file_.string()) {}
  // Throws IoError naming the file; a failed open is tried again on the next entry.
  void append(std::string_view content);

 private:
  std::filesystem::path file_;
  std::string what_;  // the error text's start, made once
  UniqueFd fd_;
  std::optional<StreamWriter> out_;  // over fd_ once it is open
};

}  // namespace vorn::platform
