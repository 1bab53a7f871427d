// Cost of the lock probes that launch-or-connect polls every millisecond, and of a warm
// launch-or-connect (the daemon already runs), for both lock kinds. The "daemon" is a forked
// child that holds daemonLock; this process answers the connections.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "daemon/FileLock.hpp"
#include "daemon/Locks.hpp"
#include "daemon/PidLock.hpp"
#include "daemon/ServerLauncher.hpp"
#include "platform/ProcessHandle.hpp"

namespace fs = std::filesystem;
using namespace vorn;

namespace {

struct Fixture {
  fs::path dir;
  pid_t holder = -1;
  int listenFd = -1;
  std::atomic<bool> stop{false};
  std::thread acceptor;

  explicit Fixture(bool fileLocks) {
    dir = fs::temp_directory_path() /
          ("vorn-daemon-bench-" + std::to_string(::getpid()) + (fileLocks ? "-file" : "-pid"));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string lockPath = (dir / "daemonLock").string();
    // The parent blocks on this pipe until the child writes one byte. In file mode that byte
    // follows the lock call, so a probe cannot run before the child has got that far.
    int ready[2];
    if (::pipe(ready) != 0) std::abort();
    // The fork comes before the acceptor thread starts, so the child is a copy of a process
    // without that thread.
    holder = ::fork();
    if (holder == 0) {
      if (fileLocks) {
        int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0644);
        // Zeroed start and length with SEEK_SET cover the whole file, whatever its size. These
        // locks belong to a process and do not conflict within it, hence the separate child, which
        // keeps the descriptor open because closing it would drop the lock.
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        ::fcntl(fd, F_SETLKW, &fl);
      }
      (void)!::write(ready[1], "x", 1);
      ::pause();
      _exit(0);
    }
    char c;
    (void)!::read(ready[0], &c, 1);
    ::close(ready[0]);
    ::close(ready[1]);
    if (!fileLocks) {
      auto start = platform::processStartTime(holder);
      // The PID lock is plain text, holder id and process start time, with 0 when the start time
      // is unknown.
      std::ofstream(lockPath) << holder << ":" << start.value_or(0);
    }
    std::ofstream(dir / "processId") << holder;

    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The port stays 0, so the kernel picks a free one, and getsockname reads it back for the
    // socketPort file.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::listen(listenFd, 512);
    std::ofstream(dir / "socketPort") << ntohs(addr.sin_port);
    acceptor = std::thread([this] {
      while (!stop) {
        pollfd p{listenFd, POLLIN, 0};
        // The 20 ms timeout lets the loop look at stop again even when no connection arrives,
        // which bounds the join in the destructor.
        if (::poll(&p, 1, 20) > 0) {
          int c2 = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
          if (c2 >= 0) ::close(c2);
        }
      }
    });
  }
  ~Fixture() {
    stop = true;
    acceptor.join();
    ::close(listenFd);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    fs::remove_all(dir);
  }
};

void BM_PidLockProbe(benchmark::State& state) {
  Fixture f(false);
  PidLock lock((f.dir / (state.range(0) ? "daemonLock" : "absent")).string());
  for (auto _ : state) benchmark::DoNotOptimize(lock.probe());
  state.SetLabel(state.range(0) ? "held by another process" : "free (no file)");
}
BENCHMARK(BM_PidLockProbe)->Arg(0)->Arg(1);

void BM_FileLockProbe(benchmark::State& state) {
  Fixture f(true);
  FileLock lock((f.dir / (state.range(0) ? "daemonLock" : "free")).string());
  for (auto _ : state) benchmark::DoNotOptimize(lock.probe());
  state.SetLabel(state.range(0) ? "held by another process" : "free");
}
BENCHMARK(BM_FileLockProbe)->Arg(0)->Arg(1);

void BM_WarmLaunchOrConnect(benchmark::State& state) {
  const bool fileLocks = state.range(0) != 0;
  Fixture f(fileLocks);
  ServerLauncher::DaemonConfig config{"1.4.0", "/opt/jdk", {"-Xss4m"}, {}};
  AbsolutePath dir(f.dir);
  // Written from the same config object that the timed call passes, so the stored fingerprint
  // matches the request.
  std::ofstream(f.dir / "daemonLaunchFingerprint.json") << config.toJsonText();
  auto start = []() -> LaunchedServer { throw std::runtime_error("must not start"); };
  auto died = [](const ServerLaunchResult::ServerDied&) {};
  auto log = [](const std::string&) {};
  for (auto _ : state) {
    Locks locks = Locks::forDirectory(f.dir.string(), fileLocks);
    auto launched =
        ServerLauncher::launchOrConnectToServer(locks, dir, 10000, start, died, log, true, config);
    launched.close();
    locks.close();
  }
  state.SetLabel(fileLocks ? "whole-file locks" : "PID locks");
}
BENCHMARK(BM_WarmLaunchOrConnect)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
