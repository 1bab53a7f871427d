/*
 * Gives the reliability tests a program running in the background with its output captured in
 * files, ways to inspect a process through /proc and to signal the daemon, and a foreign server on
 * the loopback address. That server, Stranger, records what clients send and never answers. Its
 * thread and its owner share one State: the mutex guards the text and the count, and the atomic
 * flag ends the loop.
 */
#include "Background.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/FileText.hpp"

namespace vorn::testing {

namespace fs = std::filesystem;

// The child is spawned while process_ is being initialized, so the lambda builds the capture paths
// itself and does not read outFile_ or errFile_. The capture folder must exist before the output
// files are opened in it.
Background::Background(Workspace& ws, const std::string& name, std::vector<std::string> args)
    : process_([&] {
        fs::create_directories(ws.root() / "capture");
        std::vector<std::string> argv{vornExecutable().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        platform::SpawnRequest job;
        job.argv = argv;
        job.env = ws.env;
        job.workingDir = ws.dir();
        job.in = platform::Redirect::null();
        job.out = platform::Redirect::toFile(ws.root() / "capture" / (name + ".out"));
        job.err = platform::Redirect::toFile(ws.root() / "capture" / (name + ".err"));
        return platform::Subprocess::spawn(job);
      }()),
      outFile_(ws.root() / "capture" / (name + ".out")),
      errFile_(ws.root() / "capture" / (name + ".err")) {}

// May be called while the child still runs, and then gives what has been written so far.
std::string Background::out() const { return fs::exists(outFile_) ? readText(outFile_) : ""; }
std::string Background::err() const { return fs::exists(errFile_) ? readText(errFile_) : ""; }

// An empty result means that the limit passed and the child was killed.
std::optional<int> Background::finish(std::chrono::milliseconds limit) {
  if (auto code = process_.waitFor(limit)) return code;
  kill();
  return std::nullopt;
}

void Background::kill() {
  process_.terminate(true);
  // Collects the ended child, so that no zombie process remains.
  process_.wait();
}

double cpuSeconds(int64_t pid) {
  // The last ')' is searched for because the name may contain one itself. Skipping two characters
  // lands on field 3, so the loop's index matches the field number: 14 is user time, 15 system
  // time.
  std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
  // The command name (field 2) may hold blanks; the fields after it are counted from its ')'.
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  // Both times are in clock ticks: 250 + 50 ticks at 100 per second give 3.0.
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// For the calling process itself, the count includes the descriptor that reads the folder.
int openDescriptors(int64_t pid) {
  int n = 0;
  for ([[maybe_unused]] const auto& e :
       fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    ++n;
  }
  return n;
}

std::set<std::string> fileNames(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

bool signalDaemon(Workspace& ws, int signal) {
  auto pid = ws.daemonPid();
  // kill treats 0 and negative numbers as process groups or as every reachable process, so such a
  // value must not get through.
  if (!pid || *pid <= 0) return false;
  return ::kill(static_cast<pid_t>(*pid), signal) == 0;
}

namespace {

// Port 0 lets the system choose a free port, which getsockname then reads back. The socket is
// bound but not yet listening, and the caller must close it.
int listenLoopback(int* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("bind to 127.0.0.1 failed");
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

struct Stranger::State {
  int listener = -1;
  std::atomic<bool> stop{false};
  mutable std::mutex mutex;
  std::string received;
  int connections = 0;
  std::thread thread;
};

Stranger::Stranger() : state_(new State) {
  state_->listener = listenLoopback(&port_);
  if (::listen(state_->listener, 64) != 0) throw std::runtime_error("listen failed");
  state_->thread = std::thread([s = state_]() {
    while (!s->stop) {
      pollfd p{s->listener, POLLIN, 0};
      // The short timeout lets the loop notice `stop` even when nobody connects.
      if (::poll(&p, 1, 50) <= 0) continue;
      int conn = ::accept4(s->listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      {
        std::lock_guard<std::mutex> lock(s->mutex);
        ++s->connections;
      }
      // Keep reading until the peer is silent for 300 ms (or ends), at most 5 s.
      for (int rounds = 0; rounds < 16 && !s->stop; ++rounds) {
        pollfd c{conn, POLLIN, 0};
        if (::poll(&c, 1, 300) <= 0) break;
        char buf[4096];
        ssize_t r = ::read(conn, buf, sizeof buf);
        if (r <= 0) break;
        // Held only while appending, so received() does not wait for a silent peer.
        std::lock_guard<std::mutex> lock(s->mutex);
        s->received.append(buf, static_cast<size_t>(r));
      }
      ::close(conn);
    }
  });
}

// The thread uses the listener and the State until it ends, so it is joined before either is
// released.
Stranger::~Stranger() {
  state_->stop = true;
  state_->thread.join();
  ::close(state_->listener);
  delete state_;
}

int Stranger::connections() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->connections;
}

std::string Stranger::received() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->received;
}

// Nothing holds the port after the return; it was merely free at that moment.
int unusedPort() {
  int port = 0;
  ::close(listenLoopback(&port));
  return port;
}

}  // namespace vorn::testing
