#include "daemon/ServerLauncher.hpp"

#include <filesystem>
#include <system_error>

#include "daemon/PidLock.hpp"
#include "daemon/RepeatedLog.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Clock.hpp"
#include "platform/ExclusiveFile.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ProcessHandle.hpp"
#include "platform/SocketOwner.hpp"
#include "shared/DecimalText.hpp"
#include "shared/Error.hpp"
#include "shared/NonFatal.hpp"

namespace vorn::ServerLauncher {

namespace {

constexpr const char* kProcessId = "processId";
constexpr const char* kSocketPort = "socketPort";
constexpr const char* kFingerprint = "daemonLaunchFingerprint.json";

// Gives the launcher lock back on every way out of launch-or-connect.
class ReleaseOnExit {
 public:
  explicit ReleaseOnExit(std::unique_ptr<Locked> held) : held_(std::move(held)) {}
  ~ReleaseOnExit() {
    try {
      held_->release();
    } catch (...) {
      // Releasing never raises for our kinds; an error here must not mask the real one.
    }
  }
  ReleaseOnExit(const ReleaseOnExit&) = delete;
  ReleaseOnExit& operator=(const ReleaseOnExit&) = delete;

 private:
  std::unique_ptr<Locked> held_;
};

// Writes the pending repeat counts on every way out of a polling operation.
class FlushOnExit {
 public:
  explicit FlushOnExit(RepeatedLog& log) : log_(log) {}
  ~FlushOnExit() {
    try {
      log_.flush();
    } catch (...) {
      // A failing log must not mask the operation's own outcome.
    }
  }
  FlushOnExit(const FlushOnExit&) = delete;
  FlushOnExit& operator=(const FlushOnExit&) = delete;

 private:
  RepeatedLog& log_;
};

std::optional<DaemonConfig> readOldFingerprint(const AbsolutePath& daemonDir) {
  auto path = daemonDir / kFingerprint;
  auto read = NonFatal::Try([&]() -> std::optional<DaemonConfig> {
    if (!platform::pathExists(path.path())) return std::nullopt;
    return DaemonConfig::fromJsonText(platform::readFile(path));
  });
  if (read.isFailure()) return std::nullopt;
  return read.get();
}

// Finds the daemon that holds the lock through `processId`; nullopt means "probe again".
std::optional<ServerLaunchResult> findRunningServer(const AbsolutePath& daemonDir,
                                                    const LogFn& log) {
  log("The daemon lock is not available, there is already a server running.");
  auto pidFile = daemonDir / kProcessId;
  log("Trying to read the process ID of a running daemon from " + pidFile.string());
  try {
    int64_t pid = DecimalText::parseInt64OrThrow(platform::readFile(pidFile));
    log("Read PID: " + std::to_string(pid));
    if (pid < 0) return ServerLaunchResult::AlreadyRunning{LaunchedServer::TestStub{}};
    auto handle = platform::ProcessHandle::of(pid);
    if (!handle) throw RuntimeError("No process found for PID " + std::to_string(pid));
    return ServerLaunchResult::AlreadyRunning{LaunchedServer::OsProcess{*handle}};
  } catch (const IoError&) {
    log("Read PID exception");
    return std::nullopt;
  } catch (const NumberFormatError&) {
    log("Read PID exception");
    return std::nullopt;
  }
}

// With the launcher lock held and daemonLock free, no daemon runs or is being started, so what
// the daemon files hold is a dead daemon's. Taking daemonLock once clears a PID lock entry that
// cannot be read (a dangling link, no read permission) or names a dead process, on which the
// daemon's own taking could fail or wait. The old socketPort goes, or our first connection, and
// the user's environment with it, would reach whatever listens on that port now, before the
// new daemon writes its own. The files go while we hold the lock, and only while it is still
// ours: a daemon of a killed launcher, still coming up, may take a PID lock from us, and its
// files are then its own. Throws IoError naming an entry that cannot be removed.
void clearWhatADeadDaemonLeft(Locks& locks, const AbsolutePath& daemonDir) {
  auto taken = locks.daemonLock().tryLockOption();
  if (!taken) return;
  if (taken->stillHeld()) platform::removeFile(daemonDir / kSocketPort);
  if (taken->stillHeld()) platform::removeFile(daemonDir / kProcessId);
  taken->release();
}

// "Type: message" of an error, for a log line.
std::string errorText(const std::exception_ptr& error) {
  ErrorDescription d = describeError(error);
  return d.message ? d.typeName + ": " + *d.message : d.typeName;
}

std::optional<ServerLaunchResult> startServer(Locks& locks, const AbsolutePath& daemonDir,
                                              const StartFn& start, const LogFn& log,
                                              const DaemonConfig& config, int64_t waitDeadline,
                                              std::exception_ptr& raised) {
  Lock& daemonLock = locks.daemonLock();
  log("The daemon lock is available, starting the server.");
  platform::writeFileAtomically(daemonDir / kFingerprint, config.toJsonText());
  // Again here: a daemon that died after taking its lock (or was still dying when we looked
  // first) left its files, and a PID lock entry naming a process that has not been reaped yet
  // looks alive to a daemon, which would wait on it for ever.
  clearWhatADeadDaemonLeft(locks, daemonDir);
  std::optional<LaunchedServer> started;
  try {
    started.emplace(start());
  } catch (...) {
    // Retried like any failed status attempt, but written down, and the cause of the final
    // error: a launch that keeps failing must say why.
    raised = std::current_exception();
    log("The server could not be started: " + errorText(raised));
    throw;
  }
  const LaunchedServer& server = *started;
  log("The server has started: " + server.toString());
  log("Waiting for the server to take the daemon lock: " + daemonLock.toString());
  std::optional<ServerLaunchOutputs> outputs;
  try {
    outputs = waitUntilDaemonTakesTheLock(daemonLock, daemonDir, server, waitDeadline);
  } catch (...) {
    // Past the limit nothing may start another daemon: the error ends the retries.
    if (platform::monotonicNanos() >= waitDeadline) raised = std::current_exception();
    throw;
  }
  if (outputs) {
    log("The server " + server.toString() + " failed to start: " + outputs->toString());
    return ServerLaunchResult::ServerDied{server, *outputs};
  }
  log("The server " + server.toString() + " has taken the daemon lock: " + daemonLock.toString());
  return ServerLaunchResult::Success{server};
}

std::optional<std::string> readNonEmpty(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  auto size = std::filesystem::file_size(path, ec);
  if (ec || size < 1) return std::nullopt;
  return platform::readFile(path);
}

// The status retry, bounded by `timeoutMillis` and by `waitDeadline` (monotonic ns), which also
// bounds the wait for a daemon started here. `attempts` counts the status attempts run.
ServerLaunchResult ensureRunning(Locks& locks, const AbsolutePath& daemonDir, const StartFn& start,
                                 int64_t timeoutMillis, const LogFn& log,
                                 const DaemonConfig& config, int64_t waitDeadline, int& attempts) {
  platform::createDirectories(daemonDir.path());
  log("Checking if the daemon lock is available: " + locks.daemonLock().toString());
  std::function<std::optional<ServerLaunchResult>()> status =
      [&]() -> std::optional<ServerLaunchResult> {
    ++attempts;
    std::exception_ptr raised;  // a start that failed, or a wait that ran out
    auto attempt = NonFatal::Try([&]() -> std::optional<ServerLaunchResult> {
      if (locks.daemonLock().probe()) {
        return startServer(locks, daemonDir, start, log, config, waitDeadline, raised);
      }
      return findRunningServer(daemonDir, log);
    });
    if (raised) std::rethrow_exception(raised);
    if (attempt.isFailure()) return std::nullopt;
    return attempt.get();
  };
  return retryWithTimeout<ServerLaunchResult>(timeoutMillis, "Failed to determine server status",
                                              status, waitDeadline);
}

// The first thing sent is the user's environment: only the user who wrote the port file, the
// daemon's, may receive it. The port of a daemon that died may be anybody's now.
void checkTheListenerWroteThePort(const AbsolutePath& portFile, int32_t port) {
  const uint32_t owner = platform::fileOwner(portFile.path());
  for (uint32_t listener : platform::loopbackListenerOwners(port)) {
    if (listener != owner) {
      throw RuntimeError("Not connecting to port " + std::to_string(port) + " of " +
                         portFile.string() + ": user " + std::to_string(listener) +
                         " listens on it, but the file belongs to user " + std::to_string(owner));
    }
  }
}

int64_t deadlineAfter(int64_t millis) { return platform::monotonicNanos() + millis * 1000000; }

}  // namespace

void Launched::close() {
  if (!socket) return;
  try {
    socket->close();
  } catch (const std::exception&) {
    // A socket that fails to close is as closed as it gets.
  }
}

std::string Launched::toString() const {
  std::string sock = socket ? "Some(" + socket->description() + ")" : "None";
  return "Launched(" + std::to_string(port) + "," + sock + "," + launchedServer.toString() + ")";
}

Launched launchOrConnectToServer(Locks& locks, const AbsolutePath& daemonDir,
                                 int32_t serverInitWaitMillis, const StartFn& startServer,
                                 const ServerDiedFn& serverDied, const LogFn& callerLog,
                                 bool openSocket, const DaemonConfig& config,
                                 int64_t oldDaemonExitWaitMillis) {
  // Status and launch attempts repeat without a pause: identical lines are counted, not
  // written thousands of times a second.
  RepeatedLog repeated(callerLog);
  FlushOnExit flush(repeated);
  const LogFn log = repeated.asLogFn();
  log("Acquiring the launcher lock: " + locks.launcherLock().toString());
  ReleaseOnExit launcherLock(locks.launcherLock().lock());
  if (auto notice = PidLock::takeGuardNotice()) log(*notice);

  if (platform::pathExists((daemonDir / kProcessId).path())) {
    if (auto old = readOldFingerprint(daemonDir)) {
      // The stored file went through the JSON writer; the current settings are compared in
      // the same form, or bytes that are not UTF-8 would restart the daemon on every run.
      const DaemonConfig current = config.asStored();
      auto mismatches = old->checkMismatchAgainst(current);
      if (!mismatches.empty()) {
        for (const auto& m : mismatches) log(m);
        log("Terminating old daemon due to config mismatch: " + old->toString() + " -> " +
            current.toString());
        platform::removeFile(daemonDir / kProcessId);
        waitForOldDaemonToExit(locks.daemonLock(), oldDaemonExitWaitMillis);
        log("Old daemon terminated");
      }
    }
  }

  clearWhatADeadDaemonLeft(locks, daemonDir);

  const int64_t statusLimit = serverInitWaitMillis / 3;
  // Every wait inside, for a daemon coming up included, ends with the launch limit.
  const int64_t launchDeadline = deadlineAfter(serverInitWaitMillis);
  std::function<std::optional<Launched>()> attempt = [&]() -> std::optional<Launched> {
    log("launchOrConnectToServer attempt");
    int statusAttempts = 0;
    std::optional<ServerLaunchResult> ensured;
    try {
      ensured = ensureRunning(locks, daemonDir, startServer, statusLimit, log, config,
                              launchDeadline, statusAttempts);
    } catch (const VornException&) {
      throw;
    } catch (const RuntimeError&) {
      // The limit passed between this attempt's start and the status retry's first look: the
      // error of the attempt before says more than an empty time-out.
      if (statusAttempts == 0) return std::nullopt;
      throw;
    }
    const ServerLaunchResult& result = *ensured;
    if (auto* died = std::get_if<ServerLaunchResult::ServerDied>(&result.kind)) {
      serverDied(*died);
      // The handler must raise; one that returns must not make us start the daemon again.
      throw VornException("Server died during startup: " + died->toString());
    }
    const LaunchedServer& server =
        std::holds_alternative<ServerLaunchResult::Success>(result.kind)
            ? std::get<ServerLaunchResult::Success>(result.kind).server
            : std::get<ServerLaunchResult::AlreadyRunning>(result.kind).server;
    return connectToServer(daemonDir, server, openSocket, log);
  };
  return retryWithTimeout<Launched>(serverInitWaitMillis, "server launch failed", attempt,
                                    launchDeadline);
}

ServerLaunchResult ensureServerIsRunning(Locks& locks, const AbsolutePath& daemonDir,
                                         const StartFn& start, int64_t timeoutMillis,
                                         const LogFn& log, const DaemonConfig& config) {
  RepeatedLog repeated(log);
  FlushOnExit flush(repeated);
  int attempts = 0;
  return ensureRunning(locks, daemonDir, start, timeoutMillis, repeated.asLogFn(), config,
                       deadlineAfter(timeoutMillis), attempts);
}

Launched connectToServer(const AbsolutePath& daemonDir, const LaunchedServer& server,
                         bool openSocket, const LogFn& log) {
  log("Reading server port: " + daemonDir.string());
  const auto portFile = daemonDir / kSocketPort;
  int32_t port = 0;
  try {
    port = DecimalText::parseInt32OrThrow(platform::readFile(portFile));
  } catch (const NumberFormatError& e) {
    // Read errors name the file; a bad number must too, or the user cannot tell which it was.
    throw NumberFormatError(e.message().value_or("") + " in " + portFile.string());
  }
  log("Read server port");
  std::optional<platform::TcpSocket> socket;
  if (openSocket) {
    checkTheListenerWroteThePort(portFile, port);
    log("Connecting: " + std::to_string(port));
    socket = platform::TcpSocket::connectLoopback(port);
  }
  return Launched{port, std::move(socket), server};
}

void waitForOldDaemonToExit(Lock& daemonLock, int64_t limitMillis) {
  const int64_t deadline = platform::currentTimeMillis() + limitMillis;
  while (!daemonLock.probe()) {
    if (platform::currentTimeMillis() >= deadline) return;
    platform::sleepMillis(100);
  }
}

std::optional<ServerLaunchOutputs> waitUntilDaemonTakesTheLock(Lock& daemonLock,
                                                               const AbsolutePath& daemonDir,
                                                               const LaunchedServer& server,
                                                               int64_t deadline) {
  for (;;) {
    if (!daemonLock.probe()) return std::nullopt;
    if (!server.isAlive()) return readOutputs(daemonDir);
    if (platform::monotonicNanos() >= deadline) {
      throw RuntimeError("The server " + server.toString() +
                         " did not take the daemon lock in time: " + daemonLock.toString());
    }
    platform::sleepMillis(1);
  }
}

ServerLaunchOutputs readOutputs(const AbsolutePath& daemonDir) {
  return ServerLaunchOutputs{readNonEmpty(daemonDir / "stdout"),
                             readNonEmpty(daemonDir / "stderr")};
}

}  // namespace vorn::ServerLauncher
