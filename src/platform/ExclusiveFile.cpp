/*
 * Uses the file system to settle which caller goes first: a name can be created by one caller
 * only, and a folder lock makes the others wait.
 */
#include "platform/ExclusiveFile.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileIo.hpp"
#include "shared/Error.hpp"

namespace vorn::platform {

bool createFileExclusively(const std::filesystem::path& path, std::string_view content) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!fd) {
    // A taken name is an expected answer, so it is told apart from real failures and the existing
    // file is left untouched.
    if (errno == EEXIST) return false;
    throw IoError(systemErrorText("Cannot create " + path.string(), errno));
  }
  try {
    writeAllToFd(fd.get(), content, "Cannot write " + path.string());
  } catch (const IoError&) {
    ::unlink(path.c_str());
    throw;
  }
  return true;
}

bool removeFile(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  throw IoError(systemErrorText("Cannot delete " + path.string(), errno));
}

// The lock belongs to this opening of the folder, so two guards in one process exclude each other
// as well. Close-on-exec keeps a started program from inheriting the descriptor and holding the
// lock on.
DirectoryGuard::DirectoryGuard(const std::filesystem::path& dir)
    : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (!fd_) throw IoError(systemErrorText("Cannot open directory " + dir.string(), errno));
  while (::flock(fd_.get(), LOCK_EX) != 0) {
    // A signal can interrupt the wait without the lock being taken, so the call is repeated.
    if (errno == EINTR) continue;
    throw IoError(systemErrorText("Cannot lock directory " + dir.string(), errno));
  }
}

}  // namespace vorn::platform
