/*
 * Takes and drops exclusive whole-file locks with fcntl, pairing each with an entry in a
 * process-wide table keyed by device and inode. A LockFile is opened first and keeps that key;
 * tryTake or take then enters it in the table, locks the descriptor and sets held_.
 * FileLockHandle::release and LockFile::close both undo this, and whichever runs first clears
 * held_, so the other leaves the table alone. The mutex covers the table, not held_ or the
 * descriptor.
 */
#include "platform/FileLockHandle.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <utility>

#include "platform/FileIo.hpp"
#include "shared/Error.hpp"

namespace vorn::platform {

namespace {

// Open-file-description locks: same conflicts as classic record locks (and they conflict with
// them across processes), but closing some other descriptor of the file does not silently
// drop them, and two descriptions in one process exclude each other.
#ifndef F_OFD_SETLK
#define F_OFD_SETLK 37
#define F_OFD_SETLKW 38
#endif

// The files this process holds locks on, by inode: the record lock itself cannot tell us
// whether the holder is this very process through another open file.
struct HeldTable {
  std::mutex mutex;
  std::set<std::pair<dev_t, ino_t>> held;
};
HeldTable& heldTable() {
  static HeldTable table;
  return table;
}

struct flock wholeFile(short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  // Length 0 reaches to the end of the file however far it grows, so an empty file can be locked
  // too.
  fl.l_len = 0;
  // The OFD commands fail with EINVAL unless this is 0.
  fl.l_pid = 0;
  return fl;
}

void forget(dev_t dev, ino_t ino) {
  auto& t = heldTable();
  std::lock_guard<std::mutex> g(t.mutex);
  t.held.erase({dev, ino});
}

}  // namespace

std::shared_ptr<LockFile> LockFile::open(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) throw IoError(systemErrorText("Cannot open lock file " + path.string(), errno));
  struct stat st {};
  // Asks the descriptor, not the path, so the key belongs to the opened file even if the name is
  // replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0) {
    throw IoError(systemErrorText("Cannot stat lock file " + path.string(), errno));
  }
  return std::shared_ptr<LockFile>(new LockFile(std::move(fd), path, st.st_dev, st.st_ino));
}

LockFile::~LockFile() { close(); }

void LockFile::close() {
  // Closing a second LockFile of the same inode must not erase the entry of the one that holds the
  // lock.
  if (held_) {
    forget(dev_, ino_);
    held_ = false;
  }
  fd_.reset();
}

bool LockFile::isStillAtPath() const {
  if (!fd_.valid()) return false;
  struct stat named {};
  if (::stat(path_.c_str(), &named) != 0) return false;
  return named.st_dev == dev_ && named.st_ino == ino_;
}

std::optional<FileLockHandle> FileLockHandle::tryTake(const std::shared_ptr<LockFile>& file) {
  if (!file || !file->isOpen()) throw IoError("Lock file is closed");
  auto& t = heldTable();
  // Kept through fcntl, which does not wait here, so no other thread can enter the same file
  // between check and insert.
  std::lock_guard<std::mutex> g(t.mutex);
  if (t.held.count({file->dev_, file->ino_})) return std::nullopt;
  struct flock fl = wholeFile(F_WRLCK);
  while (::fcntl(file->fd(), F_OFD_SETLK, &fl) != 0) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return std::nullopt;
    throw IoError(systemErrorText("Cannot lock " + file->path().string(), errno));
  }
  t.held.insert({file->dev_, file->ino_});
  file->held_ = true;
  return FileLockHandle(file);
}

FileLockHandle FileLockHandle::take(const std::shared_ptr<LockFile>& file) {
  if (!file || !file->isOpen()) throw IoError("Lock file is closed");
  auto& t = heldTable();
  {
    std::lock_guard<std::mutex> g(t.mutex);
    // The entry goes in before the wait, which runs without the mutex: a second taker in this
    // process fails at once, and other files stay usable.
    if (!t.held.insert({file->dev_, file->ino_}).second) {
      throw IllegalState("Lock on " + file->path().string() + " is already held by this process");
    }
  }
  struct flock fl = wholeFile(F_WRLCK);
  while (::fcntl(file->fd(), F_OFD_SETLKW, &fl) != 0) {
    if (errno == EINTR) continue;
    int err = errno;
    forget(file->dev_, file->ino_);
    throw IoError(systemErrorText("Cannot lock " + file->path().string(), err));
  }
  file->held_ = true;
  return FileLockHandle(file);
}

FileLockHandle& FileLockHandle::operator=(FileLockHandle&& other) noexcept {
  if (this != &other) {
    release();
    file_ = std::move(other.file_);
  }
  return *this;
}

void FileLockHandle::release() noexcept {
  // Emptying file_ first makes a second call, such as the destructor's, do nothing.
  auto file = std::exchange(file_, nullptr);
  if (!file || !file->isOpen() || !file->held_) return;
  struct flock fl = wholeFile(F_UNLCK);
  while (::fcntl(file->fd(), F_OFD_SETLK, &fl) != 0 && errno == EINTR) {
  }
  file->held_ = false;
  forget(file->dev_, file->ino_);
}

}  // namespace vorn::platform
