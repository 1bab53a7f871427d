// A temporary workspace for end-to-end runs: a root build header choosing the system Java
// runtime, `.vorn-repositories` naming the fixture repository, a private home, resolver cache
// and user cache, and the clean-up of every daemon its runs started.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "VornRun.hpp"
#include "shared/EnvMap.hpp"
#include "support/TempDir.hpp"

namespace vorn::testing {

// "file:<build>/fixture-repo": where the build publishes the stand-in daemon.
std::string fixtureRepoUri();

class Workspace {
 public:
  Workspace();
  // Stops the daemons of every daemon directory it knows (see stopDaemon).
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  const std::filesystem::path& root() const { return tmp_.path(); }
  // The environment each run gets: PATH, HOME, the resolver's caches and configuration below
  // root()/coursier, XDG_CACHE_HOME, COURSIER_REPOSITORIES (kept on this machine); add freely.
  EnvMap env;

  // Replaces build.vorn.yaml; "vorn-jvm-version: system" comes first unless the text sets it.
  void header(const std::string& yaml);
  // Writes a file below the workspace (folders made first).
  void write(const std::string& relative, const std::string& content);
  // Names one repository in `.vorn-repositories`.
  void repositories(const std::string& repository);

  // Runs build/vorn here with `env`.
  VornRunResult run(std::vector<std::string> args,
                    std::optional<std::string> stdinText = std::nullopt,
                    std::chrono::milliseconds deadline = std::chrono::milliseconds(60000));

  // Runs `sh -c <script>` here with `env`, "$0" naming build/vorn (see VornRunRequest).
  VornRunResult runShell(const std::string& script,
                         std::chrono::milliseconds deadline = std::chrono::milliseconds(60000));

  // dir()/out/vorn-daemon (or below another output directory).
  std::filesystem::path daemonDir(const std::filesystem::path& outDir = "out") const;
  // The launcher log of an output directory.
  std::string launcherLog(const std::filesystem::path& outDir = "out") const;
  // The pid in the daemon directory's processId, if any.
  std::optional<int64_t> daemonPid(const std::filesystem::path& outDir = "out") const;
  // A further daemon directory to clean up (an output directory outside the workspace).
  void alsoStop(const std::filesystem::path& daemonDir) { extraDaemonDirs_.push_back(daemonDir); }

 private:
  TempDir tmp_;
  std::filesystem::path dir_;
  std::vector<std::filesystem::path> extraDaemonDirs_;
};

// Asks the daemon of `daemonDir` to exit (deletes processId) and waits for its process to end,
// killing it after 20 s. Nothing when no processId is there.
void stopDaemon(const std::filesystem::path& daemonDir);

// Whether a process with that id is alive (zombies count as ended).
bool processAlive(int64_t pid);

// A script run with whole-file locks (`--use-file-locks` in front) or with the default PID locks.
std::vector<std::string> withKind(bool fileLocks, std::vector<std::string> script);

}  // namespace vorn::testing
