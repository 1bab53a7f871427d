// Whole-file exclusive locks through fcntl record locks (write type, start 0, length 0), the
// lock family that the Java runtime's FileChannel.lock uses on Linux, so the two see each other.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/UniqueFd.hpp"

namespace vorn::platform {

// One open lock file: read-write, created empty when missing, never truncated, close-on-exec.
// Closing it drops this process's lock on the file. Shared by the handles of its locks.
class LockFile {
 public:
  // Throws IoError with the path and the system error when the file cannot be opened.
  static std::shared_ptr<LockFile> open(const std::filesystem::path& path);
  ~LockFile();
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  bool isOpen() const { return fd_.valid(); }
  // Closes the descriptor; a lock held through it is gone afterwards.
  void close();
  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }
  // Whether the file now at path() is still this open one: false once it has been removed or
  // replaced there, and once this one is closed.
  bool isStillAtPath() const;

 private:
  friend class FileLockHandle;
  LockFile(UniqueFd fd, std::filesystem::path path, dev_t dev, ino_t ino)
      : fd_(std::move(fd)), path_(std::move(path)), dev_(dev), ino_(ino) {}
  UniqueFd fd_;
  std::filesystem::path path_;
  dev_t dev_;
  ino_t ino_;
  bool held_ = false;
};

// Holds the exclusive lock on a whole file for as long as it lives. Move-only.
class FileLockHandle {
 public:
  // nullopt: another process holds it, or this process already does (through any open file
  // of the same inode). Throws IoError on other failures or when the file is closed.
  static std::optional<FileLockHandle> tryTake(const std::shared_ptr<LockFile>& file);
  // Waits while another process holds it. Throws IllegalState when this process already holds
  // a lock on the same file (waiting would never end), IoError on system failures.
  static FileLockHandle take(const std::shared_ptr<LockFile>& file);

  FileLockHandle(FileLockHandle&& other) noexcept : file_(std::move(other.file_)) {}
  FileLockHandle& operator=(FileLockHandle&& other) noexcept;
  FileLockHandle(const FileLockHandle&) = delete;
  FileLockHandle& operator=(const FileLockHandle&) = delete;
  ~FileLockHandle() { release(); }

  // F_UNLCK; nothing when already released or when the file has been closed.
  void release() noexcept;

 private:
  explicit FileLockHandle(std::shared_ptr<LockFile> file) : file_(std::move(file)) {}
  std::shared_ptr<LockFile> file_;
};

}  // namespace vorn::platform
