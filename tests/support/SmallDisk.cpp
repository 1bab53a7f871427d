/*
 * Mounts a size-limited tmpfs over a TempDir folder and, if that worked, detaches it in the
 * destructor body, which runs before the dir_ member removes the folder.
 */
#include "support/SmallDisk.hpp"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace vorn::testing {

namespace {

// For 4096 bytes this gives "size=4096,mode=0755".
std::string sizeOption(std::size_t bytes) { return "size=" + std::to_string(bytes) + ",mode=0755"; }

}  // namespace

SmallDisk::SmallDisk(std::size_t bytes) {
  const std::string options = sizeOption(bytes);
  if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
    mounted_ = true;
  } else {
    whyNot_ = "cannot mount a " + std::to_string(bytes) + "-byte tmpfs on " + dir_.str() + ": " +
              std::strerror(errno) + " (mounting needs root)";
  }
}

SmallDisk::~SmallDisk() {
  if (!mounted_) return;
  // What was written there goes with the file system; the empty folder is TempDir's.
  ::umount2(dir_.path().c_str(), MNT_DETACH);
}

// MS_REMOUNT changes the limit of the existing mount and keeps its files; without a mount, nothing
// is tried and the result is false.
bool SmallDisk::resize(std::size_t bytes) {
  const std::string options = sizeOption(bytes);
  return mounted_ && ::mount("tmpfs", dir_.path().c_str(), "tmpfs",
                             MS_REMOUNT | MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

}  // namespace vorn::testing
