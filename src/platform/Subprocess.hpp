// Starting child processes without a shell: every argument is one word, the working folder and
// the environment are set explicitly, each standard stream is inherited, redirected to a file
// or captured through a pipe.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/ProcessHandle.hpp"
#include "platform/UniqueFd.hpp"
#include "shared/EnvMap.hpp"

namespace vorn::platform {

// Where one standard stream of a child goes.
struct Redirect {
  // Pipe: the child's output is captured (read it with Subprocess::communicate); for standard
  // input it is an empty input. SameAsOut (standard error only): wherever standard output goes.
  enum class Kind { Inherit, File, Null, Pipe, SameAsOut };
  Kind kind = Kind::Inherit;
  std::filesystem::path path;  // for File (truncated)

  static Redirect inherit() { return {}; }
  static Redirect toFile(std::filesystem::path p) { return {Kind::File, std::move(p)}; }
  static Redirect null() { return {Kind::Null, {}}; }
  static Redirect pipe() { return {Kind::Pipe, {}}; }
  static Redirect sameAsOut() { return {Kind::SameAsOut, {}}; }
};

// What to start. `argv[0]` is looked up on PATH when it holds no slash; an executable file
// without an interpreter line ("#!") is run by /bin/sh, whether named by path or bare name.
struct SpawnRequest {
  std::vector<std::string> argv;
  std::optional<EnvMap> env;         // the child's whole environment; nullopt: inherit ours
  std::filesystem::path workingDir;  // empty: ours
  Redirect in, out, err;
  // The child leads a process group of its own, so a Ctrl-C typed at the launcher's terminal
  // (sent to the launcher's group) does not reach it.
  bool newProcessGroup = false;
  // The child gets SIGTERM when the launcher dies before it (a child started for the duration
  // of one request must not outlive a killed launcher).
  bool stopWithParent = false;
};

// What a child wrote to its piped standard output and error.
struct Captured {
  std::string out;
  std::string err;
};

// A started child. The destructor neither waits nor kills: a child not waited for is left
// running (a daemon outlives its launcher). Move-only.
class Subprocess {
 public:
  // Starts the child. Throws IoError naming the program when it cannot be started (missing
  // executable, missing working folder, unopenable redirect file); InvalidArgument for an empty
  // command or SameAsOut on another stream than standard error.
  static Subprocess spawn(const SpawnRequest& job);

  Subprocess(Subprocess&& other) noexcept;
  Subprocess& operator=(Subprocess&& other) noexcept;
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;
  ~Subprocess() = default;

  int64_t pid() const { return pid_; }
  // The handle with the start time read right after the start.
  const ProcessHandle& handle() const { return handle_; }
  // Waits for the end; the exit code, or 128 + the signal number for a child killed by one.
  int wait();
  // The exit code when it has ended (reaping it), nullopt while it runs.
  std::optional<int> tryWait();
  // Waits at most `limit` (nothing for zero or less); the exit code, or nullopt while it runs.
  std::optional<int> waitFor(std::chrono::milliseconds limit);
  // SIGTERM, or SIGKILL with `force`; nothing once the child is reaped.
  void terminate(bool force = false);
  // Reads the piped standard output and error until the child closes both (no deadlock when it
  // fills one while we read the other), then closes them. Streams that were not piped give "".
  // Throws IoError on a failing read.
  Captured communicate();

 private:
  Subprocess(pid_t pid, ProcessHandle handle) : pid_(pid), handle_(handle) {}
  pid_t pid_ = -1;
  ProcessHandle handle_;
  std::optional<int> exitCode_;
  UniqueFd outPipe_;
  UniqueFd errPipe_;
};

}  // namespace vorn::platform
