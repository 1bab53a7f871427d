/*
 * Renames a path, with the test for an existing target made either by the kernel inside the rename
 * call or by a separate look beforehand. Every failure ends in a typed error whose text names both
 * paths. An errno value picks the type, and the non-atomic branch supplies EEXIST itself when its
 * look finds something.
 */
#include "platform/FileMove.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/FileIo.hpp"
#include "platform/UniqueFd.hpp"

namespace vorn::platform {

namespace {

[[noreturn]] void raise(const std::filesystem::path& from, const std::filesystem::path& to,
                        int err) {
  const std::string what = "Cannot move " + from.string() + " to " + to.string();
  switch (err) {
    case EEXIST:
    case ENOTEMPTY:
      throw FileAlreadyExists(systemErrorText(what, err));
    case EACCES:
    case EPERM:
      throw AccessDenied(systemErrorText(what, err));
    default:
      throw IoError(systemErrorText(what, err));
  }
}

}  // namespace

void moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                          bool atomic) {
  if (atomic) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    const int err = errno;
    // EINVAL: the file system lacks the flag; ENOSYS: the kernel lacks the call.
    if (err == EINVAL || err == ENOSYS || err == EXDEV) {
      // EXDEV, a move between two file systems, ends here because a rename cannot cross them.
      throw AtomicMoveNotSupported(systemErrorText(
          "Cannot move " + from.string() + " to " + to.string() + " atomically", err));
    }
    raise(from, to, err);
  }
  struct stat st {};
  // lstat does not follow links, so even a dangling symbolic link at the target counts as
  // existing.
  if (::lstat(to.c_str(), &st) == 0) raise(from, to, EEXIST);
  if (::rename(from.c_str(), to.c_str()) != 0) raise(from, to, errno);
}

}  // namespace vorn::platform
