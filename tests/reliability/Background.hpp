// Launchers run in the background, so that a test can signal them, watch them and the daemon
// while they run, and the /proc readings the fault scenarios check.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Workspace.hpp"
#include "platform/Subprocess.hpp"

namespace vorn::testing {

// One build/vorn started in a workspace; its standard output and error go to files of their own
// (standard input is /dev/null), so nothing in the test has to keep reading them.
class Background {
 public:
  // Starts `vorn <args>` in ws.dir() with ws.env; `name` tells the capture files apart.
  Background(Workspace& ws, const std::string& name, std::vector<std::string> args);

  int64_t pid() const { return process_.pid(); }
  std::string out() const;
  std::string err() const;
  // The exit code once it ended within `limit`; otherwise it is killed and nullopt returned.
  std::optional<int> finish(std::chrono::milliseconds limit);
  // Sends SIGKILL and reaps it.
  void kill();

 private:
  platform::Subprocess process_;
  std::filesystem::path outFile_;
  std::filesystem::path errFile_;
};

// User plus system CPU time of a live process, in seconds (fields 14 and 15 of /proc/PID/stat).
double cpuSeconds(int64_t pid);
// The number of open descriptors of a process (entries of /proc/PID/fd).
int openDescriptors(int64_t pid);
// The names in a folder.
std::set<std::string> fileNames(const std::filesystem::path& dir);
// Sends `signal` to the pid in the daemon directory's processId; false when there is none.
bool signalDaemon(Workspace& ws, int signal);

// A program that is not the daemon, listening on 127.0.0.1 (an ephemeral port): it accepts
// every connection, keeps what it receives, and closes each connection after 300 ms of silence.
class Stranger {
 public:
  Stranger();
  ~Stranger();
  Stranger(const Stranger&) = delete;
  Stranger& operator=(const Stranger&) = delete;
  int port() const { return port_; }
  int connections() const;
  std::string received() const;

 private:
  struct State;
  int port_ = 0;
  State* state_;
};

// A 127.0.0.1 port nobody listens on (bound, then closed again).
int unusedPort();

}  // namespace vorn::testing
