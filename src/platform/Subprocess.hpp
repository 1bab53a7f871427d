// Starting child processes without a shell: every argument is one word, the working folder and
// the environment are set explicitly, each standard stream is inherited or redirected to a file.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/ProcessHandle.hpp"
#include "shared/EnvMap.hpp"

namespace vorn::platform {

// Where one standard stream of a child goes.
struct Redirect {
  enum class Kind { Inherit, File, AppendFile, Null };
  Kind kind = Kind::Inherit;
  std::filesystem::path path;  // for File (truncated) and AppendFile

  static Redirect inherit() { return {}; }
  static Redirect toFile(std::filesystem::path p) { return {Kind::File, std::move(p)}; }
  static Redirect appendTo(std::filesystem::path p) { return {Kind::AppendFile, std::move(p)}; }
  static Redirect null() { return {Kind::Null, {}}; }
};

// What to start. `argv[0]` is looked up on PATH when it holds no slash.
struct SpawnRequest {
  std::vector<std::string> argv;
  std::optional<EnvMap> env;         // the child's whole environment; nullopt: inherit ours
  std::filesystem::path workingDir;  // empty: ours
  Redirect in, out, err;
};

// A started child. The destructor neither waits nor kills: a child not waited for is left
// running (a daemon outlives its launcher). Move-only.
class Subprocess {
 public:
  // Starts the child. Throws IoError naming the program when it cannot be started (missing
  // executable, missing working folder, unopenable redirect file).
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
  // SIGTERM, or SIGKILL with `force`; nothing once the child is reaped.
  void terminate(bool force = false);

 private:
  Subprocess(pid_t pid, ProcessHandle handle) : pid_(pid), handle_(handle) {}
  pid_t pid_ = -1;
  ProcessHandle handle_;
  std::optional<int> exitCode_;
};

}  // namespace vorn::platform
