/*
 * Locks on two levels: a registry shared by the whole process keeps its threads apart, and a file
 * lock keeps other processes out. Both ways of acquiring enter the key in the registry before they
 * touch the file, and the destructor takes it out last, so one thread at a time works on a given
 * key's lock file.
 */
#include "resolver/cache/CacheLock.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/FileLockHandle.hpp"
#include "platform/FileSystem.hpp"
#include "shared/Error.hpp"

namespace vorn::resolver {
namespace {

// fcntl locks belong to the process, so holders inside this process are kept apart here: the
// lock files held now, each with the thread holding it. An entry lives as long as its lock.
struct HeldInProcess {
  std::mutex mutex;
  std::condition_variable released;
  std::map<std::string, std::thread::id> held;
};

HeldInProcess& heldInProcess() {
  static HeldInProcess registry;
  return registry;
}

void forget(const std::string& key) {
  auto& r = heldInProcess();
  {
    std::lock_guard lock(r.mutex);
    r.held.erase(key);
  }
  // Waiters for different keys share this condition variable, so waking just one could pick a
  // thread whose lock is still held.
  r.released.notify_all();
}

std::string keyOf(const std::filesystem::path& lockFile) {
  return lockFile.lexically_normal().string();
}

}  // namespace

struct CacheLock::State {
  std::string key;
  std::shared_ptr<platform::LockFile> file;
  std::optional<platform::FileLockHandle> handle;
};

CacheLock CacheLock::acquire(const std::filesystem::path& lockFile) {
  std::string key = keyOf(lockFile);
  auto& r = heldInProcess();
  {
    std::unique_lock lock(r.mutex);
    auto it = r.held.find(key);
    if (it != r.held.end() && it->second == std::this_thread::get_id()) {
      throw IllegalState("Lock " + lockFile.string() + " is already held by this thread");
    }
    // Waiting gives up the mutex, which forget() needs; the test and the emplace below then run
    // under it without a gap.
    r.released.wait(lock, [&] { return !r.held.contains(key); });
    r.held.emplace(key, std::this_thread::get_id());
  }
  try {
    auto state = std::make_unique<State>();
    state->key = key;
    platform::createDirectories(lockFile.parent_path());
    // Another round is needed when the file was removed between opening and locking it; the next
    // open gets the file now at the path.
    for (;;) {
      auto file = platform::LockFile::open(lockFile);
      auto handle = platform::FileLockHandle::take(file);
      // A holder removes the file before releasing it: the lock of a removed file is no lock.
      if (file->isStillAtPath()) {
        state->file = std::move(file);
        state->handle.emplace(std::move(handle));
        return CacheLock(std::move(state));
      }
    }
  } catch (...) {
    // The key was entered before the disk work, so leaving it behind would block later callers in
    // this process for good.
    forget(key);
    throw;
  }
}

std::optional<CacheLock> CacheLock::tryAcquire(const std::filesystem::path& lockFile) {
  std::string key = keyOf(lockFile);
  auto& r = heldInProcess();
  {
    std::lock_guard lock(r.mutex);
    // Tests and claims in one step; an existing entry stays untouched, and the iterator then shows
    // its holder.
    auto [it, fresh] = r.held.emplace(key, std::this_thread::get_id());
    if (!fresh && it->second == std::this_thread::get_id()) {
      throw IllegalState("Lock " + lockFile.string() + " is already held by this thread");
    }
    if (!fresh) return std::nullopt;
  }
  try {
    platform::createDirectories(lockFile.parent_path());
    for (;;) {
      auto file = platform::LockFile::open(lockFile);
      auto handle = platform::FileLockHandle::tryTake(file);
      if (!handle) {
        // Returning nullopt does not pass through the catch block, so the key is dropped here.
        forget(key);
        return std::nullopt;
      }
      if (file->isStillAtPath()) {
        auto state = std::make_unique<State>();
        state->key = key;
        state->file = std::move(file);
        state->handle.emplace(std::move(*handle));
        return CacheLock(std::move(state));
      }
    }
  } catch (...) {
    forget(key);
    throw;
  }
}

CacheLock::CacheLock(std::unique_ptr<State> state) : state_(std::move(state)) {}
CacheLock::CacheLock(CacheLock&&) noexcept = default;

CacheLock::~CacheLock() {
  // A moved-from lock has no state and must release nothing.
  if (!state_) return;
  std::error_code ignored;
  // Removed while still locked: a process waiting on this file then finds it gone and opens a new
  // one. Removing it after the release could delete a file the next holder has already locked.
  std::filesystem::remove(state_->file->path(), ignored);
  state_->handle.reset();
  state_->file->close();
  forget(state_->key);
}

}  // namespace vorn::resolver
