#include "daemon/PidLock.hpp"

#include <mutex>
#include <system_error>
#include <vector>

#include "daemon/Identity.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Clock.hpp"
#include "platform/ExclusiveFile.hpp"
#include "platform/ProcessHandle.hpp"
#include "shared/DecimalText.hpp"
#include "shared/Error.hpp"
#include "shared/Text.hpp"

namespace vorn {

namespace {

// The file's raw text; nullopt when it is missing or cannot be read.
std::optional<std::string> readLockText(const std::filesystem::path& path) {
  try {
    return platform::readFile(path);
  } catch (const IoError&) {
    return std::nullopt;
  }
}

// Something (a file, a link, even a dangling one) is at `path`.
bool entryExists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

bool isValidText(const std::optional<std::string>& text) {
  if (!text) return false;
  auto info = PidLock::parseLockInfo(*text);
  return info && PidLock::isHeldByLiveProcess(*info);
}

// The first guard failure of the process, kept until the launcher logs it.
struct GuardNotice {
  std::mutex mutex;
  std::optional<std::string> text;
  bool noted = false;
  bool taken = false;
};

GuardNotice& guardNotice() {
  static GuardNotice notice;
  return notice;
}

void noteGuardOff(const std::string& error) {
  GuardNotice& n = guardNotice();
  std::lock_guard lock(n.mutex);
  if (n.noted) return;
  n.noted = true;
  n.text = "PID lock files are taken without the lock folder guard: " + error;
}

// The folder guard, or none where the file system does not give it.
std::optional<platform::DirectoryGuard> tryGuard(const std::filesystem::path& folder) {
  try {
    return platform::DirectoryGuard(folder);
  } catch (const IoError& e) {
    noteGuardOff(e.what());
    return std::nullopt;
  }
}

std::unique_ptr<TryLocked> notTaken(std::string own) {
  return std::make_unique<PidTryLocked>(std::nullopt, std::move(own), false);
}

}  // namespace

std::string PidLock::LockInfo::toString() const {
  return "LockInfo(" + std::to_string(pid) + "," + std::to_string(timestamp) + ")";
}

PidLock::PidLock(const std::string& lockPath)
    : lockPath_(lockPath), pid_(platform::currentPid()), identity_(daemon::identityOf(this)) {
  if (!lockPath_.is_absolute()) throw InvalidArgument("Path is not absolute: " + lockPath);
}

int64_t PidLock::processStartTime() {
  static const std::optional<int64_t> start = platform::processStartTime(platform::currentPid());
  if (!start) throw IllegalState("Cannot determine the start time of this process");
  return *start;
}

std::string PidLock::createLockContent() const {
  return std::to_string(pid_) + ":" + std::to_string(processStartTime());
}

std::optional<PidLock::LockInfo> PidLock::parseLockInfo(std::string_view text) {
  text = Text::trimControl(text);
  const std::vector<std::string> pieces = Text::splitDroppingTrailingEmpty(text, ':');
  if (pieces.size() < 2) return std::nullopt;
  auto pid = DecimalText::parseInt64(pieces[0]);
  auto timestamp = DecimalText::parseInt64(pieces[1]);
  if (!pid || !timestamp) return std::nullopt;
  return LockInfo{*pid, *timestamp};
}

bool PidLock::isHeldByLiveProcess(const LockInfo& info) {
  auto process = platform::ProcessHandle::of(info.pid);
  if (!process) return false;
  return !process->startTime || *process->startTime == info.timestamp;
}

bool PidLock::isLockValid() const { return isValidText(readLockText(lockPath_)); }

bool PidLock::probe() { return !isLockValid(); }

std::unique_ptr<TryLocked> PidLock::tryLock() {
  std::string own = createLockContent();
  // Fast path for the common case of a held lock: no guard, no write.
  if (isLockValid()) return notTaken(std::move(own));

  const auto folder = lockPath_.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    // Only the folder's own name being taken by a file means "not taken"; a file further up
    // is a path that can never work, and polling on it would never end.
    std::error_code statEc;
    auto st = std::filesystem::status(folder, statEc);
    if (ec == std::errc::file_exists ||
        (std::filesystem::exists(st) && !std::filesystem::is_directory(st))) {
      return notTaken(std::move(own));
    }
    throw IoError("Cannot create " + folder.string() + ": " + ec.message());
  }
  // Judging a file invalid, removing it and creating ours are separate steps. Done by two
  // takers side by side, the slower one would remove the file the faster one has just made,
  // and both would believe they hold the lock. Takers of this program therefore do the three
  // steps under a short guard on the folder, remove a file only while it still holds the text
  // judged invalid, and read their file back before answering "taken".
  // Where the guard cannot be had, the steps run unguarded: the content checks below still
  // narrow the window, and failing every lock there would be worse.
  const auto guard = tryGuard(folder);
  auto judged = readLockText(lockPath_);
  if (isValidText(judged)) return notTaken(std::move(own));
  // An entry that cannot be read (a dangling link, no read permission) is as invalid as a
  // malformed one; under the guard no taker of ours can have replaced it since.
  const bool remove = judged ? readLockText(lockPath_) == judged : entryExists(lockPath_);
  // An invalid entry that cannot be removed (a directory, a folder we may not write) can never
  // be taken: its IoError names it, where answering "not taken" would make `lock` poll forever.
  if (remove) platform::removeFile(lockPath_);
  if (!platform::createFileExclusively(lockPath_, own)) return notTaken(std::move(own));
  auto written = readLockText(lockPath_);
  if (!written || Text::trimControl(*written) != own) return notTaken(std::move(own));
  return std::make_unique<PidTryLocked>(lockPath_, std::move(own), true);
}

std::unique_ptr<Locked> PidLock::lock() {
  for (;;) {
    auto attempt = tryLock();
    if (attempt->isLocked()) return attempt;
    platform::sleepMillis(1);
  }
}

std::string PidLock::toString() const {
  return "PidLock{@" + daemon::hexIdentity(identity_) + ", path='" + lockPath_.string() + "'}";
}

void PidLock::deleteIfOwned(const std::filesystem::path& path, const std::string& ownContent) {
  auto text = readLockText(path);
  if (!text || Text::trimControl(*text) != ownContent) return;
  try {
    platform::removeFile(path);
  } catch (const IoError&) {
    // Release never raises, so that the holder's shutdown goes on; a file left behind is
    // judged by its holder's pid and start time, so it stops counting once this process ends.
  }
}

std::optional<std::string> PidLock::takeGuardNotice() {
  GuardNotice& n = guardNotice();
  std::lock_guard lock(n.mutex);
  if (!n.noted || n.taken) return std::nullopt;
  n.taken = true;
  return n.text;
}

bool PidTryLocked::stillHeld() const {
  if (!locked_ || released_) return false;
  auto text = readLockText(*lockPath_);
  return text && Text::trimControl(*text) == ownContent_;
}

void PidTryLocked::release() {
  if (!locked_ || released_) return;
  released_ = true;
  PidLock::deleteIfOwned(*lockPath_, ownContent_);
}

}  // namespace vorn
