/*
 * Builds a throwaway folder with the files and environment that a launcher run needs, forwards
 * runs to runVorn, and stops the daemons left behind. Of the values set here, only PATH comes from
 * the test's own environment; the others point below the temporary root or are fixed. A daemon is
 * known solely by the processId file in its directory, which daemonPid reads and stopDaemon
 * deletes.
 */
#include "Workspace.hpp"

#include <signal.h>

#include <cstdlib>

#include "platform/Clock.hpp"
#include "platform/ProcessHandle.hpp"
#include "shared/DecimalText.hpp"
#include "support/FileText.hpp"

namespace vorn::testing {

namespace fs = std::filesystem;

std::string fixtureRepoUri() { return "file:" VORN_BINARY_DIR "/fixture-repo"; }

bool processAlive(int64_t pid) { return platform::processExists(pid); }

std::vector<std::string> withKind(bool fileLocks, std::vector<std::string> script) {
  if (fileLocks) script.insert(script.begin(), "--use-file-locks");
  return script;
}

Workspace::Workspace() : tmp_("vorn-e2e"), dir_(tmp_.path() / "ws") {
  fs::create_directories(dir_);
  const char* path = std::getenv("PATH");
  env.set("PATH", path ? path : "/usr/local/bin:/usr/bin:/bin");
  env.set("HOME", (tmp_.path() / "home").string());
  env.set("COURSIER_CACHE", (tmp_.path() / "coursier" / "v1").string());
  env.set("COURSIER_ARCHIVE_CACHE", (tmp_.path() / "coursier" / "arc").string());
  env.set("COURSIER_CONFIG_DIR", (tmp_.path() / "coursier-config").string());
  env.set("XDG_CACHE_HOME", (tmp_.path() / "xdg").string());
  // coursier's defaults after the configured repository: only a local one, never the network.
  env.set("COURSIER_REPOSITORIES", "ivy2Local");
  header("");
  repositories(fixtureRepoUri());
}

Workspace::~Workspace() {
  // This body runs before tmp_ is destroyed, while the processId files can still be read. Daemons
  // in other output directories are found only if alsoStop was told of them.
  for (const char* out : {"out", ".bsp/out"}) stopDaemon(daemonDir(out));
  for (const auto& d : extraDaemonDirs_) stopDaemon(d);
}

void Workspace::header(const std::string& yaml) {
  // A plain text search: the key anywhere in yaml, even in a comment, keeps the default line out.
  std::string text = yaml.find("vorn-jvm-version") == std::string::npos
                         ? "vorn-jvm-version: system\n" + yaml
                         : yaml;
  writeText(dir_ / "build.vorn.yaml", text);
}

void Workspace::write(const std::string& relative, const std::string& content) {
  writeText(dir_ / relative, content);
}

void Workspace::repositories(const std::string& repository) {
  write(".vorn-repositories", repository + "\n");
}

VornRunResult Workspace::run(std::vector<std::string> args, std::optional<std::string> stdinText,
                             std::chrono::milliseconds deadline) {
  VornRunRequest request;
  request.args = std::move(args);
  request.env = env;
  request.cwd = dir_;
  request.stdinText = std::move(stdinText);
  request.deadline = deadline;
  return runVorn(request);
}

VornRunResult Workspace::runShell(const std::string& script, std::chrono::milliseconds deadline) {
  VornRunRequest request;
  request.env = env;
  request.cwd = dir_;
  request.deadline = deadline;
  // args stays empty, so the script sees "$0" but no "$1".
  request.shellScript = script;
  return runVorn(request);
}

fs::path Workspace::daemonDir(const fs::path& outDir) const {
  // ".bsp/out" gives <dir_>/.bsp/out/vorn-daemon, while an absolute "/x" gives /x/vorn-daemon.
  return (outDir.is_absolute() ? outDir : dir_ / outDir) / "vorn-daemon";
}

std::string Workspace::launcherLog(const fs::path& outDir) const {
  return readText((outDir.is_absolute() ? outDir : dir_ / outDir) / "vorn-launcher" / "log");
}

std::optional<int64_t> Workspace::daemonPid(const fs::path& outDir) const {
  fs::path file = daemonDir(outDir) / "processId";
  if (!fs::exists(file)) return std::nullopt;
  // Text that is no number counts like a missing file.
  auto pid = DecimalText::parseInt64(readText(file));
  if (!pid) return std::nullopt;
  return *pid;
}

void stopDaemon(const fs::path& daemonDir) {
  fs::path file = daemonDir / "processId";
  if (!fs::exists(file)) return;
  // The pid has to be read before the file is removed, since nothing else here records it.
  auto pid = DecimalText::parseInt64(readText(file));
  std::error_code ec;
  fs::remove(file, ec);
  // kill treats 0 and negative ids as process groups, so such a value must not reach the SIGKILL
  // below.
  if (!pid || *pid <= 0) return;
  const int64_t end = platform::currentTimeMillis() + 20000;
  while (processAlive(*pid) && platform::currentTimeMillis() < end) platform::sleepMillis(10);
  // Reached with a live process only after the 20 seconds ran out; its end is not waited for.
  if (processAlive(*pid)) ::kill(static_cast<pid_t>(*pid), SIGKILL);
}

}  // namespace vorn::testing
