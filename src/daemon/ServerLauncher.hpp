// Finds the daemon of a daemon directory, replaces it when it was started with other settings,
// starts one when none runs, and connects to it. See DESIGN.md for the lock protocol.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "daemon/DaemonConfig.hpp"
#include "daemon/LaunchedServer.hpp"
#include "daemon/Locks.hpp"
#include "daemon/RetryWithTimeout.hpp"
#include "daemon/ServerLaunchOutputs.hpp"
#include "daemon/ServerLaunchResult.hpp"
#include "platform/TcpSocket.hpp"
#include "shared/AbsolutePath.hpp"

namespace vorn::ServerLauncher {

using LogFn = std::function<void(const std::string&)>;
using StartFn = std::function<LaunchedServer()>;
// Must raise (the driver raises VornException "Server died during startup: ...").
using ServerDiedFn = std::function<void(const ServerLaunchResult::ServerDied&)>;

// A live connection to a daemon. Move-only (it owns the socket).
struct Launched {
  int32_t port = 0;
  std::optional<platform::TcpSocket> socket;
  LaunchedServer launchedServer;

  // Closes the socket when there is one; an error while closing is swallowed.
  void close();
  // "Launched(<port>,Some(<socket>)|None,<server>)".
  std::string toString() const;
};

// How long an old daemon told to exit is waited for.
constexpr int64_t kOldDaemonExitWaitMillis = 5000;

// Under `launcherLock`: replaces a daemon whose fingerprint differs (waiting at most
// `oldDaemonExitWaitMillis` for it to go), then (retrying until `serverInitWaitMillis` has
// passed) makes sure a daemon runs and connects when `openSocket`. Every wait inside ends with
// that limit, the wait for a daemon started here included. Throws the died handler's error, or
// RuntimeError "server launch failed (timeout was Nms)" caused by the last failure (a start
// that failed, a daemon that did not take its lock in time). Repeated log lines are counted
// (RepeatedLog); the current fingerprint is compared in its stored form.
Launched launchOrConnectToServer(Locks& locks, const AbsolutePath& daemonDir,
                                 int32_t serverInitWaitMillis, const StartFn& startServer,
                                 const ServerDiedFn& serverDied, const LogFn& log, bool openSocket,
                                 const DaemonConfig& config,
                                 int64_t oldDaemonExitWaitMillis = kOldDaemonExitWaitMillis);

// Starts a daemon when none holds `daemonLock` and waits for it to take the lock, or finds
// the running one through `processId`. Retries until `timeoutMillis` has passed, which also
// bounds the wait for a daemon it started; an error of the start function is logged once and
// becomes the cause of the time-out error. Repeated log lines are counted as above.
ServerLaunchResult ensureServerIsRunning(Locks& locks, const AbsolutePath& daemonDir,
                                         const StartFn& startServer, int64_t timeoutMillis,
                                         const LogFn& log, const DaemonConfig& config);

// Reads `socketPort` and, with `openSocket`, connects to 127.0.0.1 on it, once the listeners
// there are found to belong to the owner of the file (RuntimeError "Not connecting to port <n>
// of <file>: user <u> listens on it, but the file belongs to user <o>" otherwise). Errors pass
// on.
Launched connectToServer(const AbsolutePath& daemonDir, const LaunchedServer& server,
                         bool openSocket, const LogFn& log);

// Polls `daemonLock` every 100 ms until it is free or `limitMillis` have passed.
void waitForOldDaemonToExit(Lock& daemonLock, int64_t limitMillis = kOldDaemonExitWaitMillis);

// Polls every 1 ms until the daemon holds `daemonLock` (nullopt) or its process has ended (its
// outputs). Past `deadline` (monotonic ns) throws RuntimeError "The server <server> did not
// take the daemon lock in time: <lock>".
std::optional<ServerLaunchOutputs> waitUntilDaemonTakesTheLock(Lock& daemonLock,
                                                               const AbsolutePath& daemonDir,
                                                               const LaunchedServer& server,
                                                               int64_t deadline);

// `stdout` and `stderr` of the daemon directory; a missing or empty file is absent.
ServerLaunchOutputs readOutputs(const AbsolutePath& daemonDir);

}  // namespace vorn::ServerLauncher
