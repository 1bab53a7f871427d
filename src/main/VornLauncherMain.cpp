#include "main/VornLauncherMain.hpp"

#include <time.h>

#include <exception>
#include <filesystem>
#include <memory>

#include "daemon/LaunchedServer.hpp"
#include "daemon/Locks.hpp"
#include "launcher/BuildInfo.hpp"
#include "launcher/VornCliConfig.hpp"
#include "platform/AppendFile.hpp"
#include "platform/Clock.hpp"
#include "platform/FileSystem.hpp"
#include "platform/LineIo.hpp"
#include "platform/ProcessEnvironment.hpp"
#include "provision/ClientUtil.hpp"
#include "provision/CoursierClient.hpp"
#include "provision/VornProcessLauncher.hpp"
#include "provision/VornProcessLauncherChildProcesses.hpp"
#include "provision/VornProcessLauncherJavaHome.hpp"
#include "provision/VornProcessLauncherProjectSettings.hpp"
#include "resolver/cache/ProxySetup.hpp"
#include "shared/DecimalText.hpp"
#include "shared/Error.hpp"
#include "shared/NonFatal.hpp"
#include "shared/Utf8.hpp"

namespace vorn::VornLauncherMain {

namespace {

// Counts reruns, not runs: together with the first attempt a command can go out eleven times.
constexpr int kMaxRetries = 10;
constexpr int kStderr = 2;

// A message of the launcher itself on a standard stream. A stream that cannot be written
// loses the text; the exit code still tells.
void printLine(int fd, const std::string& text) {
  try {
    platform::writeAllToFd(fd, text + "\n", "Cannot write to the console");
  } catch (const Error&) {
  }
}

std::string withoutFinalLineEnd(std::string text) {
  // Drops one line end at most, because printLine and log each add their own; without this a trace
  // would be followed by a blank line.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::vector<std::string> concat(std::vector<std::string> first,
                                const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The daemon launch limit; tests that wait it out shorten it through the environment.
int32_t launchLimitMillis(const EnvMap& env) {
  const std::string* text = env.find("VORN_TEST_SERVER_INIT_WAIT_MILLIS");
  if (!text) return VornServerLauncher::kServerInitWaitMillis;
  return DecimalText::parseInt32OrThrow(*text);
}

// The daemon is handed these paths on its command line and reads them as UTF-8: other bytes
// would name another folder, whose lock the launcher would never see taken.
std::optional<std::string> nonUtf8PathMessage(const AbsolutePath& workspace,
                                              const AbsolutePath& outPath) {
  if (Utf8::firstInvalid(workspace.string()) != std::string::npos) {
    return "The workspace path is not valid UTF-8: " + workspace.string() +
           "\nRename or move the folder so that its path is UTF-8.";
  }
  if (Utf8::firstInvalid(outPath.string()) != std::string::npos) {
    return "The output directory path is not valid UTF-8: " + outPath.string();
  }
  return std::nullopt;
}

}  // namespace

std::string logTimeText(int64_t epochMillis) {
  // Division rounds toward zero, so a negative time with a leftover part needs one second less to
  // round down: -1 gives 0 - 1 = -1, which prints as 1969-12-31T23:59:59Z, while -1000 has no
  // remainder and stays at -1.
  time_t seconds = static_cast<time_t>(epochMillis / 1000 - (epochMillis % 1000 < 0 ? 1 : 0));
  struct tm utc {};
  gmtime_r(&seconds, &utc);
  char text[32];
  size_t n = strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(text, n);
}

void log(const AbsolutePath& logFile, const std::string& message) {
  platform::AppendFile file(logFile.path());
  log(file, message);
}

void log(platform::AppendFile& logFile, const std::string& message) {
  std::string entry = logTimeText(platform::currentTimeMillis());
  entry.reserve(entry.size() + message.size() + 2);
  entry += ' ';
  entry += message;
  entry += '\n';
  logFile.append(entry);
}

std::string relativeForMessage(const AbsolutePath& file, const AbsolutePath& workspace) {
  // Compares the paths as text and does not look at the disk, so the log need not exist:
  // /w/out/vorn-launcher/log seen from /w gives out/vorn-launcher/log.
  return file.path().lexically_relative(workspace.path()).generic_string();
}

void logBspInfoMessage(const std::string& outDir, const std::string& regularOutDir) {
  if (outDir == regularOutDir) {
    printLine(kStderr,
              "Vorn is running in BSP mode, sharing the regular '" + outDir +
                  "' output directory and daemon/task caches with CLI builds. Set "
                  "`vorn-separate-bsp-output-dir: true` in the root build header or "
                  "'VORN_BSP_OUTPUT_DIR' to use a dedicated BSP output directory instead.");
  } else {
    printLine(kStderr,
              "Vorn is running in BSP mode, using the dedicated output directory '" + outDir +
                  "'. Remove `vorn-separate-bsp-output-dir: true` from the root build "
                  "header or unset 'VORN_BSP_OUTPUT_DIR' to share the regular '" +
                  regularOutDir + "' output directory and daemon/task caches with CLI builds.");
  }
}

int32_t runViaDaemon(const std::vector<std::string>& allArgs, OutFolderMode outFolderMode,
                     const AbsolutePath& outPath, const std::vector<AbsolutePath>& classPath,
                     bool useFileLocks, VornProcessLauncher::ProjectSettings& settings,
                     const EnvMap& effectiveEnv, const std::vector<std::string>& repositories,
                     const std::optional<SystemStreams>& streams, int errFd, const LogFn& log) {
  (void)streams;  // no caller supplies an override
  const AbsolutePath& workspace = settings.workspace();
  std::vector<std::string> jvmOpts = VornProcessLauncher::computeJvmOpts(settings, effectiveEnv);
  // The daemon-launch callback; the lock set it is handed is the driver's business. Called
  // inside launcher.run below, while everything it refers to lives. The daemons it started are
  // reaped once they end: an unreaped one still shows in /proc, and a daemon judging a PID lock
  // left by it would take it for alive and wait for ever.
  std::vector<platform::Subprocess> started;
  VornServerLauncher::InitServerFactory launchDaemon = [&](const AbsolutePath& daemonDir,
                                                           Locks&) -> LaunchedServer {
    std::erase_if(started, [](platform::Subprocess& d) { return d.tryWait().has_value(); });
    started.push_back(VornProcessLauncher::launchVornDaemon(daemonDir, outFolderMode, outPath,
                                                            classPath, useFileLocks, workspace,
                                                            effectiveEnv, repositories));
    return LaunchedServer::OsProcess{started.back().handle()};
  };
  VornServerLauncher launcher(std::nullopt, effectiveEnv, allArgs, -1, useFileLocks,
                              std::move(launchDaemon), BuildInfo::vornVersion(), jvmOpts,
                              repositories, launchLimitMillis(effectiveEnv));
  AbsolutePath daemonDir = outPath / "vorn-daemon";
  std::optional<AbsolutePath> javaHome =
      VornProcessLauncher::javaHome(effectiveEnv, settings, repositories);
  VornProcessLauncher::prepareVornRunFolder(daemonDir);

  int32_t code = launcher.run(daemonDir, javaHome, log);
  for (int reruns = 0; code == ClientUtil::ServerExitPleaseRetry() && reruns < kMaxRetries;
       ++reruns) {
    code = launcher.run(daemonDir, javaHome, log);
  }
  if (code == ClientUtil::ServerExitPleaseRetry()) {
    printLine(errFd,
              "Max launcher retries exceeded (" + std::to_string(kMaxRetries) + "), exiting");
    return ClientUtil::ServerExitPleaseRetry();
  }
  return code;
}

int32_t main0(const std::vector<std::string>& args, const std::optional<SystemStreams>& streams,
              const EnvMap& env, const AbsolutePath& workspace) {
  if (env.contains("VORN_TEST_EXIT_AFTER_BSP_CHECK")) return 0;
  const int errFd = kStderr;  // an override would supply its own; none exists

  // A command line that does not parse acts on no option; every argument still goes on.
  std::optional<VornCliConfig> config = VornCliConfig::parse(args).toOption();
  const bool bspFlag = config && config->bsp;
  const bool bspMode = bspFlag || (config && config->bspInstall);
  const bool useFileLocks = config && config->useFileLocks;
  const OutFolderMode mode = bspMode ? OutFolderMode::BSP : OutFolderMode::REGULAR;

  OutputDirectoryLayout::Resolved layout = OutputDirectoryLayout::resolve(mode, workspace, env);
  const bool separateBspDir =
      bspMode && OutputDirectoryLayout::bspOutOverride(workspace, env).has_value();
  const bool noDaemon = (config && config->noDaemonEnabled() >= 1) || separateBspDir;
  const AbsolutePath outPath = AbsolutePath::resolve(workspace, layout.outDir);
  const AbsolutePath logFile = outPath / "vorn-launcher" / "log";
  if (auto message = nonUtf8PathMessage(workspace, outPath)) {
    printLine(errFd, *message);
    return 1;
  }
  platform::AppendFile logOut(logFile.path());  // opened by the first entry

  if (bspFlag) logBspInfoMessage(layout.outDir, layout.regularOutDir);
  if (const std::string* logDirs = env.find("VORN_LOG_DIRS"); logDirs && *logDirs == "1") {
    printLine(kStderr, "Vorn launcher running in '" + workspace.string() + "' using out-dir '" +
                           outPath.string() + "'");
  }
  resolver::setupProxies(env);

  try {
    // Every setting of this run read through one view: the header is read and parsed once.
    VornProcessLauncher::ProjectSettings settings(workspace, env);
    const std::vector<std::string>& repositories = settings.values("vorn-repositories");
    std::vector<AbsolutePath> classPath =
        CoursierClient::resolveVornDaemon(layout.regularOutDir, repositories);
    std::vector<std::string> allArgs = concat(settings.values("vorn-opts"), args);
    if (noDaemon) {
      const std::string mainClass =
          separateBspDir ? "vorn.daemon.VornBspMain" : "vorn.daemon.VornNoDaemonMain";
      return VornProcessLauncher::launchVornNoDaemon(
          allArgs, mode, outPath, classPath, mainClass, useFileLocks, layout.effectiveEnv,
          repositories, settings, VornProcessLauncher::LaunchEnvironment::fromProcess());
    }
    LogFn sink = [&logOut](const std::string& message) { log(logOut, message); };
    return runViaDaemon(allArgs, mode, outPath, classPath, useFileLocks, settings,
                        layout.effectiveEnv, repositories, streams, errFd, sink);
  } catch (const VornException& e) {
    printLine(errFd, e.message().value_or(""));
    return 1;
  } catch (...) {
    std::exception_ptr error = std::current_exception();
    if (!NonFatal::isNonFatal(error)) throw;
    // Errors of the report itself (an unwritable log) escape as uncaught errors.
    std::string trace = withoutFinalLineEnd(stackTraceText(error));
    log(logOut, trace);
    printLine(errFd, trace);
    printLine(errFd, "Vorn launcher failed. See " + relativeForMessage(logFile, workspace) +
                         " for details.");
    return 1;
  }
}

int main(int argc, char** argv) {
  try {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const EnvMap& env = platform::processEnvironment();
    AbsolutePath workspace(platform::currentDirectory());
    return main0(args, std::nullopt, env, workspace);
  } catch (...) {
    printLine(kStderr, "Exception in thread \"main\" " +
                           withoutFinalLineEnd(stackTraceText(std::current_exception())));
    return 1;
  }
}

}  // namespace vorn::VornLauncherMain
