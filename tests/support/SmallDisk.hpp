// A small tmpfs mounted on a fresh temporary folder, for what a full disk does to a writer.
// Mounting needs root (as on CI); where the system refuses, mounted() is false and whyNot()
// says why, for the test to skip with.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "support/TempDir.hpp"

namespace vorn::testing {

class SmallDisk {
 public:
  explicit SmallDisk(std::size_t bytes);
  ~SmallDisk();  // unmounts (detached, should something still hold a file open)
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& whyNot() const { return whyNot_; }
  // The mounted folder (empty at first).
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path operator/(const std::string& sub) const { return dir_ / sub; }
  // Gives the disk this many bytes in all, as a user who freed space; false when refused.
  bool resize(std::size_t bytes);

 private:
  TempDir dir_{"vorn-small-disk"};
  bool mounted_ = false;
  std::string whyNot_;
};

}  // namespace vorn::testing
