#include "platform/Subprocess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/UniqueFd.hpp"
#include "shared/Error.hpp"

extern char** environ;

namespace vorn::platform {

namespace {

// Owns posix_spawn's two attribute objects.
struct SpawnAttrs {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnAttrs() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnAttrs() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

// Opens the redirect target in the parent, so that a failure names the file precisely.
UniqueFd openRedirect(const Redirect& r, int forFd) {
  int flags = O_CLOEXEC;
  switch (r.kind) {
    case Redirect::Kind::Inherit:
      return {};
    case Redirect::Kind::Null:
      flags |= forFd == 0 ? O_RDONLY : O_WRONLY;
      break;
    case Redirect::Kind::File:
      flags |= forFd == 0 ? O_RDONLY : (O_WRONLY | O_CREAT | O_TRUNC);
      break;
    case Redirect::Kind::AppendFile:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
  }
  const char* path = r.kind == Redirect::Kind::Null ? "/dev/null" : r.path.c_str();
  UniqueFd fd(::open(path, flags, 0644));
  if (!fd) throw IoError(systemErrorText(std::string("Cannot open ") + path, errno));
  return fd;
}

int decodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

Subprocess Subprocess::spawn(const SpawnRequest& job) {
  if (job.argv.empty()) throw InvalidArgument("Cannot start a process without a command");
  UniqueFd fds[3] = {openRedirect(job.in, 0), openRedirect(job.out, 1), openRedirect(job.err, 2)};
  SpawnAttrs a;
  for (int i = 0; i < 3; ++i) {
    // dup2 onto 0..2 clears close-on-exec on the copy only.
    if (fds[i]) posix_spawn_file_actions_adddup2(&a.actions, fds[i].get(), i);
  }
  if (!job.workingDir.empty()) {
    posix_spawn_file_actions_addchdir_np(&a.actions, job.workingDir.c_str());
  }
  // Descriptors that other code opened without close-on-exec must not leak into a daemon:
  // an inherited socket or lock-file descriptor would keep a peer or a lock alive.
  posix_spawn_file_actions_addclosefrom_np(&a.actions, 3);
  // Signals the launcher ignores or blocks must not stay ignored or blocked in the child.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&a.attr, &none);
  posix_spawnattr_setsigdefault(&a.attr, &all);
  posix_spawnattr_setflags(&a.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  for (const auto& s : job.argv) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  std::vector<char*> envp;
  if (job.env) {
    for (const auto& [k, v] : *job.env) envStrings.push_back(k + "=" + v);
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
  }
  char** envArg = job.env ? envp.data() : environ;

  pid_t pid = -1;
  int rc;
  // With a working folder and a PATH lookup, posix_spawnp searches our PATH; a name with a
  // slash is taken as is (relative to the new working folder).
  if (job.argv[0].find('/') == std::string::npos) {
    rc = ::posix_spawnp(&pid, argv[0], &a.actions, &a.attr, argv.data(), envArg);
  } else {
    rc = ::posix_spawn(&pid, argv[0], &a.actions, &a.attr, argv.data(), envArg);
  }
  if (rc != 0) {
    std::string where = job.workingDir.empty() ? "" : " (in " + job.workingDir.string() + ")";
    throw IoError(systemErrorText("Cannot run program \"" + job.argv[0] + "\"" + where, rc));
  }
  return Subprocess(pid, ProcessHandle{pid, processStartTime(pid)});
}

Subprocess::Subprocess(Subprocess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      handle_(other.handle_),
      exitCode_(std::exchange(other.exitCode_, std::nullopt)) {}

Subprocess& Subprocess::operator=(Subprocess&& other) noexcept {
  pid_ = std::exchange(other.pid_, -1);
  handle_ = other.handle_;
  exitCode_ = std::exchange(other.exitCode_, std::nullopt);
  return *this;
}

int Subprocess::wait() {
  if (exitCode_) return *exitCode_;
  if (pid_ < 0) throw IllegalState("No process to wait for");
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid_, &status, 0);
    if (r == pid_) break;
    if (r < 0 && errno == EINTR) continue;
    throw IoError(systemErrorText("Cannot wait for process " + std::to_string(pid_), errno));
  }
  exitCode_ = decodeStatus(status);
  return *exitCode_;
}

std::optional<int> Subprocess::tryWait() {
  if (exitCode_ || pid_ < 0) return exitCode_;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) exitCode_ = decodeStatus(status);
  if (r < 0 && errno != EINTR) {
    throw IoError(systemErrorText("Cannot wait for process " + std::to_string(pid_), errno));
  }
  return exitCode_;
}

void Subprocess::terminate(bool force) {
  if (pid_ < 0 || exitCode_) return;
  ::kill(pid_, force ? SIGKILL : SIGTERM);
}

}  // namespace vorn::platform
