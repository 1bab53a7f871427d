// Whole-file lock: an exclusive fcntl record lock over all of the lock file (write type,
// start 0, length 0), the way the daemon holds its lock with --use-file-locks.
#pragma once

#include <memory>
#include <string>

#include "daemon/Lock.hpp"
#include "platform/FileLockHandle.hpp"

namespace vorn {

class FileLock : public Lock {
 public:
  // Opens `path` (creating an empty file when missing, never truncating). Throws IoError.
  explicit FileLock(std::string path);

  // Throws IllegalState when this process already holds the file's lock.
  std::unique_ptr<Locked> lock() override;
  // Not taken when another process, or this one through any lock object, holds it.
  std::unique_ptr<TryLocked> tryLock() override;
  // Both close the file, dropping this process's lock on it; the file stays. The next
  // `lock`/`tryLock` opens it again.
  void deleteLock() override { close(); }
  void close() override;
  std::string toString() const override;

  const std::string& path() const { return path_; }

 private:
  void initializeIfNeeded();
  std::string path_;
  std::shared_ptr<platform::LockFile> chan_;
  uint32_t identity_;
};

}  // namespace vorn
