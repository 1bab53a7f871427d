/*
 * Starts one child with posix_spawn, feeds and drains its pipes in a single poll loop, then
 * collects its exit status, all against one deadline. Input and output have to be served together,
 * because a child blocked on a full output pipe may stop reading its input. The descriptor
 * variables carry the loop's state: -1 means closed, and reading ends once both outputs are
 * closed.
 */
#include "VornRun.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace vorn::testing {

namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    // Close-on-exec keeps the pipe ends out of the child, except for the copies that dup2 makes as
    // 0, 1 and 2. A stray write end there would hold back end of file.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    read = fds[0];
    write = fds[1];
  }
};

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int decodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

std::string VornRunResult::describe() const {
  return "exit " + std::to_string(exitCode) + (timedOut ? " (timed out)" : "") + "\n--- stdout\n" +
         out + "\n--- stderr\n" + err;
}

VornRunResult runVorn(const VornRunRequest& request) {
  Pipe out, err;
  std::optional<Pipe> in;
  if (request.stdinText) in.emplace();
  int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in ? in->read : devNull, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  if (!request.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, request.cwd.c_str());

  std::vector<std::string> argv{vornExecutable().string()};
  // sh takes the word after the script as "$0", and request.args follow as "$1" onwards. A command
  // in `through` goes in front of all this.
  if (request.shellScript) argv = {"/bin/sh", "-c", *request.shellScript, argv[0]};
  argv.insert(argv.begin(), request.through.begin(), request.through.end());
  argv.insert(argv.end(), request.args.begin(), request.args.end());
  std::vector<char*> cargv;
  // These pointers refer to the strings inside argv, so argv must not change from here until the
  // spawn.
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::vector<std::string> envText;
  for (const auto& [k, v] : request.env) envText.push_back(k + "=" + v);
  std::vector<char*> cenv;
  for (auto& e : envText) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  // The test ignores SIGPIPE (a launcher that stops reading its input must not kill the test);
  // the launcher gets the default back, as from a shell.
  ::signal(SIGPIPE, SIG_IGN);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGDEF;
  if (request.shellScript) {
    // Group 0 makes the child leader of a new group whose id is its own pid, which is why -pid
    // reaches the whole pipeline in the kill below.
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, cargv[0], &actions, &attr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  closeFd(devNull);
  // The parent's copies must go, or the reads below would never see end of file after the child
  // exits.
  closeFd(out.write);
  closeFd(err.write);
  if (in) closeFd(in->read);
  if (rc != 0) throw std::runtime_error(std::string("posix_spawn vorn: ") + std::strerror(rc));

  VornRunResult result;
  const auto deadline = Clock::now() + request.deadline;
  std::string pendingIn = request.stdinText.value_or("");
  int inFd = in ? in->write : -1;
  // An empty stdinText gives the child a pipe already at its end.
  if (inFd >= 0 && pendingIn.empty()) closeFd(inFd);
  // A blocking write of more than the pipe can hold would stop this loop from draining the
  // outputs, and both sides could wait for each other.
  if (inFd >= 0) ::fcntl(inFd, F_SETFL, O_NONBLOCK);
  int outFd = out.read, errFd = err.read;

  while ((outFd >= 0 || errFd >= 0) && Clock::now() < deadline) {
    pollfd fds[3];
    int n = 0;
    if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    // A negative timeout would make poll wait without limit, so a deadline just passed becomes 0.
    if (::poll(fds, n, left > 0 ? left : 0) < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == inFd) {
        ssize_t w = ::write(inFd, pendingIn.data(), pendingIn.size());
        if (w > 0) pendingIn.erase(0, static_cast<size_t>(w));
        // Typically EPIPE: the child no longer reads. The rest is dropped and the pipe closed, and
        // the run goes on.
        if (w < 0 && errno != EAGAIN && errno != EINTR) pendingIn.clear();
        if (pendingIn.empty()) closeFd(inFd);
        continue;
      }
      char buf[65536];
      ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        (fds[i].fd == outFd ? result.out : result.err).append(buf, static_cast<size_t>(r));
      } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
        closeFd(fds[i].fd == outFd ? outFd : errFd);
      }
    }
  }
  closeFd(inFd);
  closeFd(outFd);
  closeFd(errFd);

  int status = 0;
  // A child may close its outputs before it exits, so the wait for its end is still bounded by the
  // deadline. waitpid comes before the clock check: a child that has already exited is not
  // reported as timed out, even if another process held its output open until the deadline.
  for (;;) {
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) {
      result.exitCode = decodeStatus(status);
      break;
    }
    if (Clock::now() >= deadline) {
      result.timedOut = true;
      ::kill(request.shellScript ? -pid : pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      // Normally 137, 128 + 9 for SIGKILL.
      result.exitCode = decodeStatus(status);
      break;
    }
    ::usleep(2000);
  }
  return result;
}

}  // namespace vorn::testing
