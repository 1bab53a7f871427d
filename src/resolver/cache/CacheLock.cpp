#include "resolver/cache/CacheLock.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "platform/FileLockHandle.hpp"
#include "platform/FileSystem.hpp"
#include "shared/Error.hpp"

namespace vorn::resolver {
namespace {

// fcntl locks belong to the process, so threads of this process first queue on a mutex per
// lock file; only the thread that owns the mutex touches the lock file.
std::shared_ptr<std::mutex> threadMutexFor(const std::filesystem::path& path) {
  static std::mutex registryMutex;
  static std::map<std::string, std::weak_ptr<std::mutex>> registry;
  std::lock_guard lock(registryMutex);
  auto& slot = registry[path.string()];
  auto existing = slot.lock();
  if (existing) return existing;
  auto created = std::make_shared<std::mutex>();
  slot = created;
  return created;
}

// Whether the opened lock file is still the one at its path: a holder removes the file before
// releasing, and a waiter that then gets the lock of the removed file must start again.
bool stillAtPath(const platform::LockFile& file) {
  struct stat opened {
  }, named{};
  if (::fstat(file.fd(), &opened) != 0) return false;
  if (::stat(file.path().c_str(), &named) != 0) return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// The lock files this thread holds: asking for one of them again would wait for ever on the
// thread's own mutex (an archive folder and its download at one path, say).
thread_local std::set<std::string> heldByThisThread;

}  // namespace

struct CacheLock::State {
  std::string key;
  std::shared_ptr<std::mutex> threadMutex;
  std::unique_lock<std::mutex> threadLock;
  std::shared_ptr<platform::LockFile> file;
  std::optional<platform::FileLockHandle> handle;
};

CacheLock CacheLock::acquire(const std::filesystem::path& lockFile) {
  std::string key = lockFile.lexically_normal().string();
  if (heldByThisThread.contains(key)) {
    throw IllegalState("Lock " + lockFile.string() + " is already held by this thread");
  }
  auto state = std::make_unique<State>();
  state->key = key;
  state->threadMutex = threadMutexFor(lockFile);
  state->threadLock = std::unique_lock(*state->threadMutex);
  platform::createDirectories(lockFile.parent_path());
  for (;;) {
    auto file = platform::LockFile::open(lockFile);
    auto handle = platform::FileLockHandle::take(file);
    if (stillAtPath(*file)) {
      state->file = std::move(file);
      state->handle.emplace(std::move(handle));
      heldByThisThread.insert(state->key);
      return CacheLock(std::move(state));
    }
  }
}

CacheLock::CacheLock(std::unique_ptr<State> state) : state_(std::move(state)) {}
CacheLock::CacheLock(CacheLock&&) noexcept = default;

CacheLock::~CacheLock() {
  if (!state_) return;
  std::error_code ignored;
  std::filesystem::remove(state_->file->path(), ignored);
  state_->handle.reset();
  state_->file->close();
  heldByThisThread.erase(state_->key);
}

}  // namespace vorn::resolver
