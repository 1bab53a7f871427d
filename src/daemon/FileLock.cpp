/*
 * Takes an exclusive lock on a file through a channel that is opened on construction and opened
 * again on demand after `close`. Each attempt returns an object that owns the lock handle, if
 * there is one, and gives the lock back through it.
 */
#include "daemon/FileLock.hpp"

#include <optional>
#include <utility>

#include "daemon/Identity.hpp"

namespace vorn {

namespace {

class FileTryLocked : public TryLocked {
 public:
  explicit FileTryLocked(std::optional<platform::FileLockHandle> lock) : lock_(std::move(lock)) {}
  void release() override {
    if (lock_) lock_->release();
  }
  // Tells how the attempt went, not the present state: it stays true after `release`, which leaves
  // the handle in place.
  bool isLocked() const override { return lock_.has_value(); }

 private:
  std::optional<platform::FileLockHandle> lock_;
};

}  // namespace

FileLock::FileLock(std::string path) : path_(std::move(path)), identity_(daemon::identityOf(this)) {
  initializeIfNeeded();
}

void FileLock::initializeIfNeeded() {
  // A closed channel is replaced by a new one, while handles from earlier attempts were made from
  // the old one.
  if (!chan_ || !chan_->isOpen()) chan_ = platform::LockFile::open(path_);
}

std::unique_ptr<Locked> FileLock::lock() {
  initializeIfNeeded();
  return std::make_unique<FileTryLocked>(platform::FileLockHandle::take(chan_));
}

std::unique_ptr<TryLocked> FileLock::tryLock() {
  initializeIfNeeded();
  return std::make_unique<FileTryLocked>(platform::FileLockHandle::tryTake(chan_));
}

void FileLock::close() {
  if (chan_) chan_->close();
}

std::string FileLock::toString() const {
  return "FileLock{@" + daemon::hexIdentity(identity_) + ", path='" + path_ + "'}";
}

}  // namespace vorn
