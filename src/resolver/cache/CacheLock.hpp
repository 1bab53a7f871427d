// The lock "X.lock" held while X is downloaded, so that neither two launcher processes nor two
// holders in one process write the same file. The lock file is removed when the lock is
// released.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

namespace vorn::resolver {

class CacheLock {
 public:
  // Waits until this thread holds the lock of path (creating its folder). Throws IoError, and
  // IllegalState "Lock <path> is already held by this thread" rather than waiting for itself.
  static CacheLock acquire(const std::filesystem::path& lockFile);
  // The lock when nobody (no process, no holder in this one) has it now, else nullopt; never
  // waits. Creates the folder; throws IoError, and IllegalState as acquire when this thread
  // holds it already.
  static std::optional<CacheLock> tryAcquire(const std::filesystem::path& lockFile);
  CacheLock(CacheLock&&) noexcept;
  CacheLock& operator=(CacheLock&&) = delete;
  ~CacheLock();  // removes the lock file, then releases

 private:
  struct State;
  explicit CacheLock(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vorn::resolver
