#include "platform/Subprocess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ExecutableSearch.hpp"
#include "platform/FileIo.hpp"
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
    check(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
    if (int rc = posix_spawnattr_init(&attr); rc != 0) {
      // A throwing constructor never reaches the destructor, so the object already initialised is
      // released here.
      posix_spawn_file_actions_destroy(&actions);
      check(rc, "posix_spawnattr_init");
    }
  }
  ~SpawnAttrs() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  // A failed set-up call (out of memory, a bad descriptor) must stop the start: a child run
  // without its dup2 or chdir would write to the wrong place or run in the wrong folder.
  static void check(int rc, const char* call) {
    if (rc != 0)
      throw IoError(systemErrorText(std::string("Cannot prepare a process: ") + call, rc));
  }
};

// The child's ends of its three streams, and the parent's ends of its pipes.
struct StreamSetup {
  // An empty entry means that the child keeps the parent's stream at that position.
  UniqueFd child[3];
  UniqueFd parentOut, parentErr;
  bool errSameAsOut = false;
};

UniqueFd openRedirect(const Redirect& r, int forFd) {
  int flags = O_CLOEXEC;
  switch (r.kind) {
    case Redirect::Kind::Inherit:
    case Redirect::Kind::Pipe:
    case Redirect::Kind::SameAsOut:
      return {};
    case Redirect::Kind::Null:
      flags |= forFd == 0 ? O_RDONLY : O_WRONLY;
      break;
    case Redirect::Kind::File:
      flags |= forFd == 0 ? O_RDONLY : (O_WRONLY | O_CREAT | O_TRUNC);
      break;
  }
  const char* path = r.kind == Redirect::Kind::Null ? "/dev/null" : r.path.c_str();
  UniqueFd fd(::open(path, flags, 0644));
  if (!fd) throw IoError(systemErrorText(std::string("Cannot open ") + path, errno));
  return fd;
}

// Opens redirect targets and pipes in the parent, so that a failure names the file precisely.
StreamSetup openStreams(const SpawnRequest& job) {
  StreamSetup s;
  const Redirect* rs[3] = {&job.in, &job.out, &job.err};
  for (int i = 0; i < 3; ++i) {
    if (rs[i]->kind == Redirect::Kind::SameAsOut) {
      if (i != 2) throw InvalidArgument("Only standard error can follow standard output");
      s.errSameAsOut = true;
    } else if (rs[i]->kind == Redirect::Kind::Pipe) {
      int p[2];
      if (::pipe2(p, O_CLOEXEC) != 0) throw IoError(systemErrorText("Cannot create a pipe", errno));
      UniqueFd readEnd(p[0]), writeEnd(p[1]);
      if (i == 0) {
        s.child[0] = std::move(readEnd);  // the write end closes here: an empty input
      } else {
        s.child[i] = std::move(writeEnd);
        (i == 1 ? s.parentOut : s.parentErr) = std::move(readEnd);
      }
    } else {
      s.child[i] = openRedirect(*rs[i], i);
    }
  }
  return s;
}

// Maps a waitpid status to one number: exit code 3 gives 3, death by SIGKILL (9) gives 128 + 9 =
// 137.
int decodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::string cannotRun(const SpawnRequest& job, int err) {
  std::string where = job.workingDir.empty() ? "" : " (in " + job.workingDir.string() + ")";
  return systemErrorText("Cannot run program \"" + job.argv[0] + "\"" + where, err);
}

// A program file without an interpreter line fails exec with ENOEXEC; like the exec search of
// the C library, and for a path as for a bare name, it is then run as a script by the shell:
// "/bin/sh <file> <arguments after the first>".
constexpr const char* kShell = "/bin/sh";

std::vector<char*> shellScriptArgv(const char* file, char** argv) {
  std::vector<char*> out{const_cast<char*>(kShell), const_cast<char*>(file)};
  for (char** arg = argv + 1; *arg; ++arg) out.push_back(*arg);
  out.push_back(nullptr);
  return out;
}

// The file that posix_spawnp ran for a bare name: the first match on our own search path (the
// C library's default one when PATH is unset).
std::string searchedFile(const std::string& name) {
  const char* path = ::getenv("PATH");
  std::optional<std::filesystem::path> found = findExecutable(name, path ? path : "/bin:/usr/bin");
  return found ? found->string() : name;
}

pid_t spawnWithPosixSpawn(const SpawnRequest& job, StreamSetup& streams, char** argv, char** envp) {
  SpawnAttrs a;
  for (int i = 0; i < 3; ++i) {
    // dup2 onto 0..2 clears close-on-exec on the copy only.
    if (streams.child[i]) {
      SpawnAttrs::check(posix_spawn_file_actions_adddup2(&a.actions, streams.child[i].get(), i),
                        "posix_spawn_file_actions_adddup2");
    }
  }
  if (streams.errSameAsOut) {
    SpawnAttrs::check(posix_spawn_file_actions_adddup2(&a.actions, 1, 2),
                      "posix_spawn_file_actions_adddup2");
  }
  if (!job.workingDir.empty()) {
    SpawnAttrs::check(posix_spawn_file_actions_addchdir_np(&a.actions, job.workingDir.c_str()),
                      "posix_spawn_file_actions_addchdir_np");
  }
  // Descriptors that other code opened without close-on-exec must not leak into a daemon:
  // an inherited socket or lock-file descriptor would keep a peer or a lock alive.
  SpawnAttrs::check(posix_spawn_file_actions_addclosefrom_np(&a.actions, 3),
                    "posix_spawn_file_actions_addclosefrom_np");
  // Signals the launcher ignores or blocks must not stay ignored or blocked in the child.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  SpawnAttrs::check(posix_spawnattr_setsigmask(&a.attr, &none), "posix_spawnattr_setsigmask");
  SpawnAttrs::check(posix_spawnattr_setsigdefault(&a.attr, &all), "posix_spawnattr_setsigdefault");
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (job.newProcessGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    SpawnAttrs::check(posix_spawnattr_setpgroup(&a.attr, 0), "posix_spawnattr_setpgroup");
  }
  SpawnAttrs::check(posix_spawnattr_setflags(&a.attr, flags), "posix_spawnattr_setflags");

  pid_t pid = -1;
  int rc;
  // With a working folder and a PATH lookup, posix_spawnp searches our PATH; a name with a
  // slash is taken as is (relative to the new working folder).
  const bool search = job.argv[0].find('/') == std::string::npos;
  if (search) {
    rc = ::posix_spawnp(&pid, argv[0], &a.actions, &a.attr, argv, envp);
  } else {
    rc = ::posix_spawn(&pid, argv[0], &a.actions, &a.attr, argv, envp);
  }
  if (rc == ENOEXEC) {
    const std::string file = search ? searchedFile(job.argv[0]) : job.argv[0];
    std::vector<char*> script = shellScriptArgv(file.c_str(), argv);
    if (::posix_spawn(&pid, kShell, &a.actions, &a.attr, script.data(), envp) == 0) rc = 0;
  }
  if (rc != 0) throw IoError(cannotRun(job, rc));
  return pid;
}

// fork and exec, for what posix_spawn cannot set: the parent-death signal. Only
// async-signal-safe calls run in the child; a failure before exec reaches the parent as an
// errno through a close-on-exec pipe.
pid_t spawnWithFork(const SpawnRequest& job, StreamSetup& streams, char** argv, char** envp) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0)
    throw IoError(systemErrorText("Cannot create a pipe", errno));
  UniqueFd reportRead(report[0]), reportWrite(report[1]);
  const pid_t parent = ::getpid();
  const bool search = job.argv[0].find('/') == std::string::npos;
  const char* dir = job.workingDir.empty() ? nullptr : job.workingDir.c_str();
  int childFds[3];
  for (int i = 0; i < 3; ++i) childFds[i] = streams.child[i].get();
  // Built before the fork: the child may only make async-signal-safe calls.
  std::vector<char*> script = shellScriptArgv(argv[0], argv);

  pid_t pid = ::fork();
  if (pid < 0) throw IoError(cannotRun(job, errno));
  if (pid == 0) {
    auto fail = [&](int err) {
      (void)!::write(report[1], &err, sizeof err);
      ::_exit(127);
    };
    if (job.newProcessGroup && ::setpgid(0, 0) != 0) fail(errno);
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) fail(errno);
    if (::getppid() != parent) ::_exit(127);  // the launcher died before the prctl took
    for (int i = 0; i < 3; ++i) {
      if (childFds[i] < 0) continue;
      if (childFds[i] == i) {
        if (::fcntl(i, F_SETFD, 0) != 0) fail(errno);
      } else if (::dup2(childFds[i], i) < 0) {
        fail(errno);
      }
    }
    if (streams.errSameAsOut && ::dup2(1, 2) < 0) fail(errno);
    if (dir && ::chdir(dir) != 0) fail(errno);
    if (report[1] > 3) ::close_range(3, report[1] - 1, 0);
    ::close_range(report[1] + 1, ~0U, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    if (search) {
      ::execvpe(argv[0], argv, envp);  // runs a script without interpreter line by itself
    } else {
      ::execve(argv[0], argv, envp);
      if (errno == ENOEXEC) {
        ::execve(kShell, script.data(), envp);
        fail(ENOEXEC);  // no shell to run it with: the file's own failure tells more
      }
    }
    fail(errno);
  }
  reportWrite.reset();
  int err = 0;
  ssize_t n;
  do {
    n = ::read(reportRead.get(), &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof err)) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    throw IoError(cannotRun(job, err));
  }
  return pid;
}

}  // namespace

Subprocess Subprocess::spawn(const SpawnRequest& job) {
  if (job.argv.empty()) throw InvalidArgument("Cannot start a process without a command");
  // Opened before the child exists, so a bad path throws with no process to clean up. The child's
  // ends close when streams goes out of scope; otherwise communicate would never see the end of
  // the output.
  StreamSetup streams = openStreams(job);

  std::vector<char*> argv;
  for (const auto& s : job.argv) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  std::vector<char*> envp;
  if (job.env) {
    for (const auto& [k, v] : *job.env) envStrings.push_back(k + "=" + v);
    // Pointers are taken only once all strings are in place, since a growing vector moves them and
    // short ones keep their text inside the object.
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
  }
  char** envArg = job.env ? envp.data() : environ;

  pid_t pid = job.stopWithParent ? spawnWithFork(job, streams, argv.data(), envArg)
                                 : spawnWithPosixSpawn(job, streams, argv.data(), envArg);
  Subprocess child(pid, ProcessHandle{pid, processStartTime(pid)});
  child.outPipe_ = std::move(streams.parentOut);
  child.errPipe_ = std::move(streams.parentErr);
  return child;
}

// The source is left with pid_ -1: its wait throws, its tryWait gives nullopt and its terminate
// does nothing. exitCode_ is exchanged because a moved-from optional still holds a value.
Subprocess::Subprocess(Subprocess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      handle_(other.handle_),
      exitCode_(std::exchange(other.exitCode_, std::nullopt)),
      outPipe_(std::move(other.outPipe_)),
      errPipe_(std::move(other.errPipe_)) {}

Subprocess& Subprocess::operator=(Subprocess&& other) noexcept {
  if (this == &other) return *this;
  pid_ = std::exchange(other.pid_, -1);
  handle_ = other.handle_;
  exitCode_ = std::exchange(other.exitCode_, std::nullopt);
  outPipe_ = std::move(other.outPipe_);
  errPipe_ = std::move(other.errPipe_);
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

// Polls tryWait with pauses of 1, 2, 4, 8 and then 10 ms, cut to the time left. With a limit of 5
// ms it sleeps about 1, 2 and 2 ms. tryWait runs before the deadline test, so an end during the
// last sleep still counts.
std::optional<int> Subprocess::waitFor(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (auto code = tryWait()) return code;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(10));
  }
}

Captured Subprocess::communicate() {
  Captured captured;
  // poll skips entries with a negative descriptor, which is how an unpiped or finished stream
  // drops out. When both are negative, the loop ends.
  struct pollfd fds[2] = {{outPipe_.get(), POLLIN, 0}, {errPipe_.get(), POLLIN, 0}};
  std::string* sinks[2] = {&captured.out, &captured.err};
  UniqueFd* owners[2] = {&outPipe_, &errPipe_};
  char buffer[8192];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw IoError(
          systemErrorText("Cannot read the output of process " + std::to_string(pid_), errno));
    }
    for (int i = 0; i < 2; ++i) {
      // A closed pipe can report POLLHUP without POLLIN, so any event leads to a read, which then
      // returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        throw IoError(
            systemErrorText("Cannot read the output of process " + std::to_string(pid_), errno));
      }
      if (n == 0) {
        owners[i]->reset();
        fds[i].fd = -1;
      } else {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      }
    }
  }
  return captured;
}

void Subprocess::terminate(bool force) {
  // Until it is reaped, an ended child keeps its id reserved; afterwards the id may belong to a
  // stranger, so no signal is sent.
  if (pid_ < 0 || exitCode_) return;
  ::kill(pid_, force ? SIGKILL : SIGTERM);
}

}  // namespace vorn::platform
