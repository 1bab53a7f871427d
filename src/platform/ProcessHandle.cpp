#include "platform/ProcessHandle.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/FileIo.hpp"
#include "platform/UniqueFd.hpp"
#include "shared/Error.hpp"

namespace vorn::platform {

namespace {

// Whole small /proc file into a string; nullopt when it cannot be opened or read.
std::optional<std::string> readProcFile(const char* path) {
  try {
    return readFile(path);
  } catch (const IoError&) {
    return std::nullopt;
  }
}

// The fields of /proc/PID/stat after the command name, which may itself hold blanks and
// parentheses; index 0 is field 3 (the state).
std::optional<std::string> statAfterComm(int64_t pid) {
  if (pid <= 0 || pid > INT32_MAX) return std::nullopt;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%lld/stat", static_cast<long long>(pid));
  auto text = readProcFile(path);
  if (!text) return std::nullopt;
  auto close = text->rfind(')');
  if (close == std::string::npos || close + 2 > text->size()) return std::nullopt;
  return text->substr(close + 2);
}

std::optional<long long> bootTimeSeconds() {
  // Fixed for the life of the machine; read once.
  static const std::optional<long long> btime = []() -> std::optional<long long> {
    auto text = readProcFile("/proc/stat");
    if (!text) return std::nullopt;
    auto pos = text->find("\nbtime ");
    if (pos == std::string::npos) return std::nullopt;
    long long v = 0;
    if (std::sscanf(text->c_str() + pos + 1, "btime %lld", &v) != 1) return std::nullopt;
    return v;
  }();
  return btime;
}

// One read of /proc/PID/stat: whether the process lives, and its start time.
struct StatInfo {
  bool alive = false;
  std::optional<int64_t> startTime;
};

StatInfo readStat(int64_t pid) {
  StatInfo out;
  auto fields = statAfterComm(pid);
  if (!fields || fields->empty()) return out;
  char state = (*fields)[0];
  out.alive = state != 'Z' && state != 'X' && state != 'x';
  auto btime = bootTimeSeconds();
  static const long hz = ::sysconf(_SC_CLK_TCK);
  if (!btime || hz <= 0) return out;
  // Field 22 is the 20th after the command name (field 3 is the first).
  const char* p = fields->c_str();
  for (int i = 0; i < 19; ++i) {
    p = std::strchr(p, ' ');
    if (!p) return out;
    ++p;
  }
  char* end = nullptr;
  unsigned long long ticks = std::strtoull(p, &end, 10);
  if (end == p) return out;
  int64_t start = static_cast<int64_t>(*btime) * 1000 +
                  static_cast<int64_t>(ticks) * 1000 / static_cast<int64_t>(hz);
  if (start > 0) out.startTime = start;
  return out;
}

}  // namespace

std::optional<int64_t> processStartTime(int64_t pid) { return readStat(pid).startTime; }

bool processExists(int64_t pid) { return readStat(pid).alive; }

int64_t currentPid() { return static_cast<int64_t>(::getpid()); }

ProcessHandle ProcessHandle::current() { return {currentPid(), processStartTime(currentPid())}; }

std::optional<ProcessHandle> ProcessHandle::of(int64_t pid) {
  StatInfo info = readStat(pid);
  if (!info.alive) return std::nullopt;
  return ProcessHandle{pid, info.startTime};
}

bool ProcessHandle::isAlive() const {
  StatInfo info = readStat(pid);
  if (!info.alive) return false;
  return !startTime || !info.startTime || *info.startTime == *startTime;
}

}  // namespace vorn::platform
