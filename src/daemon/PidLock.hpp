// PID lock file: held while the file exists and names a live process with the same start time.
// Content: "<pid>:<start time in ms>" in UTF-8 without a line end (the daemon writes the same).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "daemon/Lock.hpp"

namespace vorn {

class PidLock : public Lock {
 public:
  // What a lock file says about its holder.
  struct LockInfo {
    int64_t pid;
    int64_t timestamp;  // ms since the epoch
    bool operator==(const LockInfo&) const = default;
    // "LockInfo(<pid>,<timestamp>)".
    std::string toString() const;
  };

  // Touches no file. Throws InvalidArgument when `lockPath` is not absolute.
  explicit PidLock(const std::string& lockPath);

  // Polls `tryLock` every 1 ms without limit.
  std::unique_ptr<Locked> lock() override;
  // Not taken while the file is valid (this process's own file included: not re-entrant).
  // Throws IllegalState when this process's start time is unknown, IoError when the file
  // cannot be created for another reason than an existing name.
  std::unique_ptr<TryLocked> tryLock() override;
  // True when the file is missing, unreadable, malformed or names a gone process. Only reads.
  bool probe() override;
  // A PID lock file goes only by its holder's release: both do nothing.
  void deleteLock() override {}
  void close() override {}
  std::string toString() const override;

  const std::filesystem::path& lockPath() const { return lockPath_; }
  int64_t pid() const { return pid_; }
  // "<pid>:<PROCESS_START_TIME>", the content this process writes.
  std::string createLockContent() const;
  bool isLockValid() const;

  // This process's start time, computed once; throws IllegalState when the system gives none.
  static int64_t processStartTime();
  // The parse of a file's text (blanks around it ignored; a third ":" piece ignored).
  static std::optional<LockInfo> parseLockInfo(std::string_view text);
  // Alive under that id with that start time, or alive with an unknown start time.
  static bool isHeldByLiveProcess(const LockInfo& info);
  // Removes the file only when it holds `ownContent` (blanks around it ignored); never raises.
  static void deleteIfOwned(const std::filesystem::path& path, const std::string& ownContent);
  // Where the lock folder cannot be opened or `flock`ed (some network and FUSE file systems),
  // `tryLock` goes on without the folder guard. The first time that happened in this process,
  // the line to log about it; nullopt before that and on every later call.
  static std::optional<std::string> takeGuardNotice();

 private:
  std::filesystem::path lockPath_;
  int64_t pid_;
  uint32_t identity_;
};

// The result of a PID `tryLock`; its fields do not change when it is released.
class PidTryLocked : public TryLocked {
 public:
  PidTryLocked(std::optional<std::filesystem::path> lockPath, std::string ownContent, bool locked)
      : lockPath_(std::move(lockPath)), ownContent_(std::move(ownContent)), locked_(locked) {}
  ~PidTryLocked() override { release(); }
  // Removes the file when it still holds our content; a file another taker put in its place
  // stays. Later calls do nothing.
  void release() override;
  // Taken, not released, and the file still holds our content.
  bool stillHeld() const override;
  bool isLocked() const override { return locked_; }
  const std::optional<std::filesystem::path>& lockPath() const { return lockPath_; }
  const std::string& ownContent() const { return ownContent_; }

 private:
  std::optional<std::filesystem::path> lockPath_;
  std::string ownContent_;
  bool locked_;
  bool released_ = false;
};

}  // namespace vorn
