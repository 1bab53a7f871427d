// The daemon directory's cross-process locks: one interface over two kinds (whole-file fcntl
// locks and PID lock files), chosen per run by the lock-kind flag.
#pragma once

#include <memory>
#include <string>

namespace vorn {

// A taken lock. Destroying it gives the lock back as `release` would.
class Locked {
 public:
  virtual ~Locked() = default;
  // Gives the lock back; later calls do nothing.
  virtual void release() = 0;
  // The same as `release`.
  virtual void close() { release(); }
  // Whether the lock is still ours: a PID lock file that another taker replaced while we held
  // it answers false. The system keeps a whole-file lock for us until we release it.
  virtual bool stillHeld() const { return true; }
};

// The outcome of one attempt without waiting.
class TryLocked : public Locked {
 public:
  virtual bool isLocked() const = 0;
};

// Lock objects have an identity (in their text form and in what they hold open): not copied.
class Lock {
 public:
  Lock() = default;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  virtual ~Lock() = default;
  // Takes the lock, waiting as long as another process holds it.
  virtual std::unique_ptr<Locked> lock() = 0;
  // One attempt without waiting; the result's `isLocked` says whether it was taken.
  virtual std::unique_ptr<TryLocked> tryLock() = 0;
  // `tryLock`'s result when taken, nullptr otherwise.
  std::unique_ptr<TryLocked> tryLockOption();
  // True when no process holds the lock at this moment; never leaves it taken.
  virtual bool probe();
  // Releases what the lock object holds open (per kind); `delete` in the lock set's terms.
  virtual void deleteLock() = 0;
  virtual void close() = 0;
  // "FileLock{@<id>, path='<path>'}" or "PidLock{@<id>, path='<path>'}".
  virtual std::string toString() const = 0;
};

}  // namespace vorn
