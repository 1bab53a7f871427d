/*
 * Builds and closes the pair of locks of a daemon directory. The factories choose one lock kind
 * for both files, and the set then works through the common `Lock` interface alone.
 */
#include "daemon/Locks.hpp"

#include "daemon/FileLock.hpp"
#include "daemon/Identity.hpp"
#include "daemon/PidLock.hpp"

namespace vorn {

// The identity is computed from the members, because the parameters have been moved from by then;
// `identity_` therefore has to stay declared after both pointers. Moving the set leaves the lock
// objects where they are, so the number still fits them.
Locks::Locks(std::unique_ptr<Lock> launcherLock, std::unique_ptr<Lock> daemonLock)
    : launcherLock_(std::move(launcherLock)),
      daemonLock_(std::move(daemonLock)),
      identity_(daemon::identityOf(launcherLock_.get()) ^ daemon::identityOf(daemonLock_.get())) {}

Locks Locks::forDirectory(const std::string& daemonDir, bool useFileLocks) {
  std::string launcher = daemonDir + "/launcherLock";
  std::string daemon = daemonDir + "/daemonLock";
  return useFileLocks ? files(launcher, daemon) : pid(launcher, daemon);
}

Locks Locks::files(const std::string& launcherLockPath, const std::string& daemonLockPath) {
  // Opened in this order, so a failure names the launcher lock first.
  auto launcher = std::make_unique<FileLock>(launcherLockPath);
  auto daemon = std::make_unique<FileLock>(daemonLockPath);
  return Locks(std::move(launcher), std::move(daemon));
}

Locks Locks::pid(const std::string& launcherLockPath, const std::string& daemonLockPath) {
  return Locks(std::make_unique<PidLock>(launcherLockPath),
               std::make_unique<PidLock>(daemonLockPath));
}

void Locks::close() {
  launcherLock_->deleteLock();
  daemonLock_->deleteLock();
}

std::string Locks::toString() const {
  return "vorn.client.lock.Locks@" + daemon::hexIdentity(identity_);
}

}  // namespace vorn
