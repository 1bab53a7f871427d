// The daemon-mode driver: one command through a daemon, from the lock set and the connection
// to the daemon's exit code, with the daemon's console output forwarded to ours.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "daemon/LaunchedServer.hpp"
#include "daemon/Locks.hpp"
#include "daemon/ServerLaunchResult.hpp"
#include "platform/TcpSocket.hpp"
#include "rpc/RpcConsole.hpp"
#include "shared/AbsolutePath.hpp"
#include "shared/EnvMap.hpp"

namespace vorn {

// An override of the console streams. Only the name exists: no caller supplies one, so the
// process's own standard streams are always used.
struct SystemStreams {};

class VornServerLauncher {
 public:
  // How long launch-or-connect may take.
  static constexpr int32_t kServerInitWaitMillis = 10000;

  using LogFn = std::function<void(const std::string&)>;
  // Starts a daemon for the directory; the lock set is passed along, unused by the launcher's.
  using InitServerFactory = std::function<LaunchedServer(const AbsolutePath&, Locks&)>;

  VornServerLauncher(std::optional<SystemStreams> streamsOpt, EnvMap env,
                     std::vector<std::string> args, int32_t forceFailureForTestingMillisDelay,
                     bool useFileLocks, InitServerFactory initServerFactory,
                     std::string vornVersion, std::vector<std::string> jvmOpts,
                     std::vector<std::string> vornRepositories,
                     int32_t serverInitWaitMillis = kServerInitWaitMillis);

  // One daemon run: the lock set, launch-or-connect, the exchange; returns the daemon's exit
  // code (101 asks for a rerun). Once connected, the connection and then the lock set are
  // closed on every way out. Throws VornException "Server died during startup: ..." for a
  // daemon that died starting, the launch's own errors, and the daemon's error reply as a
  // SerializedException chain.
  int32_t run(const AbsolutePath& daemonDir, const std::optional<AbsolutePath>& javaHome,
              const LogFn& log);

  // The exchange over a connected socket: Initialize, RunCommand, the daemon's traffic. An
  // ordinary failure (the daemon's end of output, an undecodable line, a broken socket) is
  // printed with its causes on standard error and gives 1, or the daemon's code when the reply
  // had already arrived.
  int32_t runRpc(platform::TcpSocket& socket, const std::optional<AbsolutePath>& javaHome,
                 const AbsolutePath& daemonDir, const LogFn& log);

  // Raises VornException "Server died during startup: <result>".
  [[noreturn]] static void onServerDied(const ServerLaunchResult::ServerDied& result);

  // A Print written unchanged, a Flush pushed out; on standard output and standard error.
  static void forwardStdout(const RpcConsole::Message& message);
  static void forwardStderr(const RpcConsole::Message& message);

  const int32_t serverInitWaitMillis;

  const std::optional<SystemStreams> streamsOpt;
  const EnvMap env;
  const std::vector<std::string> args;
  const int32_t forceFailureForTestingMillisDelay;
  const bool useFileLocks;
  const InitServerFactory initServerFactory;
  const std::string vornVersion;
  const std::vector<std::string> jvmOpts;
  const std::vector<std::string> vornRepositories;
};

}  // namespace vorn
