// A small program with named behaviours that the tests start as real children: lock holders,
// a stand-in daemon, a daemon that dies or never takes its lock, launcher-side callers and
// PID-lock contenders. Usage: vorn_daemon_helper <behaviour> <args...>
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "daemon/FileLock.hpp"
#include "daemon/Locks.hpp"
#include "daemon/PidLock.hpp"
#include "daemon/ServerLauncher.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Clock.hpp"
#include "platform/ExclusiveFile.hpp"
#include "platform/Subprocess.hpp"
#include "shared/Error.hpp"
#include "support/WaitUntil.hpp"

namespace fs = std::filesystem;
using namespace vorn;

namespace {

void say(const std::string& line) {
  std::cout << line << std::endl;  // flushed: the test reads it as a signal
}

// Holds the lock until the test terminates us (or two minutes, so nothing outlives a run).
int holdLock(Lock& lock) {
  auto held = lock.lock();
  say("locked");
  platform::sleepMillis(120000);
  held->release();
  return 0;
}

// --name value options after the positional arguments.
std::map<std::string, std::string> options(int argc, char** argv, int from) {
  std::map<std::string, std::string> out;
  for (int i = from; i + 1 < argc; i += 2) out[argv[i]] = argv[i + 1];
  return out;
}

// Stand-in daemon: takes daemonLock, writes socketPort and processId, answers each connection
// with its pid, and exits once processId is gone.
int runDaemon(const std::string& dir, bool useFileLocks, std::map<std::string, std::string> opt) {
  Locks locks = Locks::forDirectory(dir, useFileLocks);
  auto held = locks.daemonLock().lock();
  if (opt.count("--die-after-lock-ms")) {
    // Killed after taking the lock, before writing anything: a PID lock file stays behind.
    platform::sleepMillis(std::stoll(opt["--die-after-lock-ms"]));
    ::raise(SIGKILL);
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string pidText = opt.count("--pid-text") ? opt["--pid-text"] : std::to_string(::getpid());
  platform::writeFileAtomically(fs::path(dir) / "socketPort", std::to_string(ntohs(addr.sin_port)));
  platform::writeFileAtomically(fs::path(dir) / "processId", pidText);
  // Until listen(), connects to the bound port are refused.
  if (opt.count("--listen-delay-ms")) platform::sleepMillis(std::stoll(opt["--listen-delay-ms"]));
  if (!opt.count("--no-listen")) ::listen(fd, 64);
  const int64_t deadline = platform::currentTimeMillis() + 120000;  // never outlive a test run
  while (fs::exists(fs::path(dir) / "processId") && platform::currentTimeMillis() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5) > 0) {
      int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) {
        std::string line = std::to_string(::getpid()) + "\n";
        (void)!::write(c, line.data(), line.size());
        ::close(c);
      }
    }
  }
  held->release();
  return 0;
}

// Launch-or-connect `rounds` times in this process; with `printLog` every log line goes to
// stdout as "log: <line>". Once done, asks the daemon it started to exit and waits for it.
int launchOrConnect(const std::string& dir, bool useFileLocks, const std::string& self,
                    int rounds = 1, bool printLog = false) {
  ServerLauncher::DaemonConfig config{"1.0", "", {}, {}};
  std::vector<platform::Subprocess> started;
  auto start = [&]() -> LaunchedServer {
    say("started");
    platform::SpawnRequest job;
    job.argv = {self, "daemon", dir, useFileLocks ? "true" : "false"};
    job.workingDir = dir;
    job.out = platform::Redirect::toFile(fs::path(dir) / "stdout");
    job.err = platform::Redirect::toFile(fs::path(dir) / "stderr");
    started.push_back(platform::Subprocess::spawn(job));
    return LaunchedServer::OsProcess{started.back().handle()};
  };
  auto died = [](const ServerLaunchResult::ServerDied& d) {
    throw VornException("Server died during startup: " + d.toString());
  };
  auto log = [printLog](const std::string& line) {
    if (printLog) say("log: " + line);
  };
  try {
    for (int i = 0; i < rounds; ++i) {
      Locks locks = Locks::forDirectory(dir, useFileLocks);
      auto launched = ServerLauncher::launchOrConnectToServer(locks, AbsolutePath(dir), 10000,
                                                              start, died, log, true, config);
      char buf[64] = {};
      size_t n = launched.socket->read(buf, sizeof buf - 1);
      std::string pid(buf, n);
      while (!pid.empty() && pid.back() == '\n') pid.pop_back();
      say("connected " + pid);
      launched.close();
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
  if (printLog) {
    fs::remove(fs::path(dir) / "processId");
    for (auto& d : started) vorn::testing::waitWithDeadline(d, std::chrono::seconds(20));
  }
  return 0;
}

// Run as root, becomes the user "nobody"; false (with a line on stderr) when that fails.
bool becomeNobody() {
  if (::geteuid() == 0 &&
      (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
    std::cerr << "cannot become nobody: " << std::strerror(errno) << std::endl;
    return false;
  }
  return true;
}

// As the user "nobody" when run as root, so that folder permissions hold: launch-or-connect
// twice with PID locks, printing the log.
int launchOrConnectAsNobody(const std::string& dir, const std::string& self) {
  // The daemon it starts is this program; a checkout under a folder only root may enter (a
  // mktemp folder) would keep "nobody" from running it, so a copy goes beside the lock folder.
  namespace fs = std::filesystem;
  const fs::path copy = fs::path(dir).parent_path() / "vorn_daemon_helper";
  std::error_code ec;
  fs::copy_file(self, copy, fs::copy_options::overwrite_existing, ec);
  if (!ec)
    fs::permissions(copy,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    ec);
  const std::string program = ec ? self : copy.string();
  // Likewise ThreadSanitizer's suppressions file, which the started daemon reads at its start.
  if (const char* tsan = std::getenv("TSAN_OPTIONS")) {
    std::string options = tsan;
    const std::string key = "suppressions=";
    if (auto at = options.find(key); at != std::string::npos) {
      const auto start = at + key.size();
      const auto end = options.find_first_of(": ", start);
      const fs::path supp = options.substr(start, end - start);
      const fs::path suppCopy = fs::path(dir).parent_path() / "tsan.supp";
      fs::copy_file(supp, suppCopy, fs::copy_options::overwrite_existing, ec);
      if (!ec) fs::permissions(suppCopy, fs::perms::owner_read | fs::perms::others_read, ec);
      if (!ec) {
        options.replace(start, end == std::string::npos ? std::string::npos : end - start,
                        suppCopy.string());
        ::setenv("TSAN_OPTIONS", options.c_str(), 1);
      }
    }
  }
  if (!becomeNobody()) return 77;
  if (::access(program.c_str(), X_OK) != 0) {
    std::cerr << "\"nobody\" cannot run " << program << std::endl;
    return 77;
  }
  return launchOrConnect(dir, false, program, 2, true);
}

// As "nobody", a program that is not the daemon listening on 127.0.0.1: prints "port <n>",
// then "accepted <bytes received>" for each connection, which it keeps for 300 ms.
int listenAsNobody() {
  if (!becomeNobody()) return 77;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::cerr << "cannot listen: " << std::strerror(errno) << std::endl;
    return 1;
  }
  say("port " + std::to_string(ntohs(addr.sin_port)));
  const int64_t deadline = platform::currentTimeMillis() + 120000;  // never outlive a test run
  while (platform::currentTimeMillis() < deadline) {
    int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    size_t received = 0;
    pollfd p{c, POLLIN, 0};
    char buf[4096];
    while (::poll(&p, 1, 300) > 0) {
      ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      received += static_cast<size_t>(n);
    }
    ::close(c);
    say("accepted " + std::to_string(received));
  }
  return 0;
}

// Takes the PID lock `rounds` times; while holding it, claims a marker file that only one
// holder at a time may own. Every other round the holder leaves an invalid lock file behind
// instead of releasing, so that the next takers race to remove it.
int contendPidLock(const std::string& path, int rounds) {
  PidLock lock(path);
  std::string marker = path + ".holder";
  for (int i = 0; i < rounds; ++i) {
    auto held = lock.lock();
    if (!platform::createFileExclusively(marker, std::to_string(::getpid()))) {
      say("overlap");
      return 2;
    }
    platform::sleepMillis(i % 3 == 0 ? 1 : 0);
    platform::removeFile(marker);
    if (i % 2 == 0) {
      // A stale holder's file: pid 1 is alive but started at another time.
      platform::writeFileAtomically(path, i % 4 == 0 ? "1:1" : "garbage");
    } else {
      held->release();
    }
  }
  say("done");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: vorn_daemon_helper <behaviour> <args...>" << std::endl;
    return 64;
  }
  std::string what = argv[1];
  try {
    if (what == "hold-pid-lock" && argc >= 3) {
      PidLock lock(argv[2]);
      return holdLock(lock);
    }
    if (what == "hold-file-lock" && argc >= 3) {
      FileLock lock(argv[2]);
      return holdLock(lock);
    }
    if (what == "probe-file-lock" && argc >= 3) {
      FileLock lock(argv[2]);
      say(lock.probe() ? "free" : "held");
      return 0;
    }
    if (what == "daemon" && argc >= 4) {
      return runDaemon(argv[2], std::string(argv[3]) == "true", options(argc, argv, 4));
    }
    if (what == "die-before-lock") {
      if (argc >= 3) std::cout << argv[2] << std::flush;
      if (argc >= 4) std::cerr << argv[3] << std::flush;
      return 3;
    }
    if (what == "never-lock") {
      platform::sleepMillis(argc >= 3 ? std::stoll(argv[2]) : 120000);
      return 0;
    }
    if (what == "launch-or-connect" && argc >= 4) {
      return launchOrConnect(argv[2], std::string(argv[3]) == "true", argv[0]);
    }
    if (what == "launch-or-connect-as-nobody" && argc >= 3) {
      return launchOrConnectAsNobody(argv[2], argv[0]);
    }
    if (what == "listen-as-nobody") return listenAsNobody();
    if (what == "contend-pid-lock" && argc >= 4) {
      return contendPidLock(argv[2], std::stoi(argv[3]));
    }
  } catch (const std::exception& e) {
    std::cerr << what << ": " << e.what() << std::endl;
    return 1;
  }
  std::cerr << "unknown behaviour: " << what << std::endl;
  return 64;
}
