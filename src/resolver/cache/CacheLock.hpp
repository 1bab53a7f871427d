// The lock "X.lock" held while X is downloaded, so that neither two launcher processes nor two
// threads of one write the same file. The lock file is removed when the lock is released.
#pragma once

#include <filesystem>
#include <memory>

namespace vorn::resolver {

class CacheLock {
 public:
  // Waits until this thread holds the lock of path (creating its folder). Throws IoError, and
  // IllegalState "Lock <path> is already held by this thread" rather than waiting for itself.
  static CacheLock acquire(const std::filesystem::path& lockFile);
  CacheLock(CacheLock&&) noexcept;
  CacheLock& operator=(CacheLock&&) = delete;
  ~CacheLock();  // removes the lock file, then releases

 private:
  struct State;
  explicit CacheLock(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vorn::resolver
