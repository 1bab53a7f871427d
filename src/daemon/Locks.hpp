// The lock set of one daemon directory: `launcherLock`, which launchers take in turn for the
// whole of launch-or-connect, and `daemonLock`, which the running daemon holds for its life.
#pragma once

#include <memory>
#include <string>

#include "daemon/Lock.hpp"

namespace vorn {

class Locks {
 public:
  Locks(std::unique_ptr<Lock> launcherLock, std::unique_ptr<Lock> daemonLock);
  Locks(Locks&&) noexcept = default;
  Locks& operator=(Locks&&) noexcept = default;

  // "<dir>/launcherLock" and "<dir>/daemonLock": whole-file locks with `useFileLocks` (both
  // files opened and created now; IoError when that fails), else PID locks (no file touched).
  static Locks forDirectory(const std::string& daemonDir, bool useFileLocks);
  static Locks files(const std::string& launcherLockPath, const std::string& daemonLockPath);
  static Locks pid(const std::string& launcherLockPath, const std::string& daemonLockPath);

  Lock& launcherLock() const { return *launcherLock_; }
  Lock& daemonLock() const { return *daemonLock_; }

  // `delete` on launcherLock, then on daemonLock; an error of the first skips the second.
  void close();
  // "vorn.client.lock.Locks@<hex identity>".
  std::string toString() const;

 private:
  std::unique_ptr<Lock> launcherLock_;
  std::unique_ptr<Lock> daemonLock_;
  uint32_t identity_;
};

}  // namespace vorn
