#include "exchange/VornServerLauncher.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "daemon/DaemonConfig.hpp"
#include "daemon/ServerLauncher.hpp"
#include "exchange/ConsoleForwarder.hpp"
#include "exchange/ConsoleStreams.hpp"
#include "exchange/DaemonRpc.hpp"
#include "launcher/BuildHeader.hpp"
#include "launcher/BuildInfo.hpp"
#include "platform/Clock.hpp"
#include "platform/FileIo.hpp"
#include "platform/FileSystem.hpp"
#include "platform/LineIo.hpp"
#include "platform/ProcessHandle.hpp"
#include "provision/ClientUtil.hpp"
#include "shared/Error.hpp"
#include "shared/NonFatal.hpp"
#include "shared/Result.hpp"

namespace vorn {

namespace {

// runRpc builds the forced failure's message from this prefix and isForcedFailure recognises it by
// the same text. If the two differed, the forced failure would be printed and turned into exit
// code 1 instead of reaching the caller.
constexpr std::string_view kForceFailurePrefix = "Force failure for testing:";

void forward(ConsoleForwarder& to, const RpcConsole::Message& message) {
  std::visit(
      [&](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, RpcConsole::Print>) {
          to.print(m.s);
        } else {
          static_assert(std::is_same_v<M, RpcConsole::Flush>);
          to.flush();
        }
      },
      message);
}

// The stored exception is thrown again because its type can only be examined in a catch clause. A
// RuntimeError without a message, or with a different one, gives false, as does an error of
// another type.
bool isForcedFailure(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const RuntimeError& e) {
    return e.message() && e.message()->starts_with(kForceFailurePrefix);
  } catch (...) {
    return false;
  }
}

// True for the daemon's own error reply, which runRpc must pass on to its caller rather than
// report as a broken exchange.
bool isSerialized(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Result<>::SerializedException&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Writes what the console forwarders hold, then reports on standard error, once each, the
// streams that could not be written (a gone reader aside). Whether any such failure happened
// in this process, in an earlier run (a rerun on 101) too.
bool reportConsoleFailures() {
  ConsoleStreams::flush();
  static bool reported[2] = {false, false};
  ConsoleForwarder* forwarders[2] = {&ConsoleStreams::out(), &ConsoleStreams::err()};
  bool failed = false;
  for (int i = 0; i < 2; ++i) {
    std::optional<std::string> failure = forwarders[i]->writeFailure();
    if (!failure) continue;
    failed = true;
    if (std::exchange(reported[i], true)) continue;
    try {
      platform::writeAllToFd(2, *failure + "\n", "Cannot write error report");
    } catch (const Error&) {
      // Standard error may be the stream that failed; the exit code still tells.
    }
  }
  return failed;
}

// The daemon's code, except that output lost on the way makes a successful run fail.
int32_t withConsoleFailures(int32_t code) {
  bool failed = reportConsoleFailures();
  return failed && code == 0 ? 1 : code;
}

// Runs a close, dropping its ordinary error (a fatal one passes).
void ignoreOrdinary(const std::function<void()>& close) { (void)NonFatal::Try(close); }

// Empty text stands for "no Java home", both in the daemon configuration and in Initialize, so the
// two agree for the same javaHome.
std::string javaHomeText(const std::optional<AbsolutePath>& javaHome) {
  return javaHome ? javaHome->string() : std::string();
}

}  // namespace

VornServerLauncher::VornServerLauncher(Options options)
    : serverInitWaitMillis(options.serverInitWaitMillis),
      streamsOpt(options.streamsOpt),
      env(std::move(options.env)),
      args(std::move(options.args)),
      forceFailureForTestingMillisDelay(options.forceFailureForTestingMillisDelay),
      useFileLocks(options.useFileLocks),
      initServerFactory(std::move(options.initServerFactory)),
      vornVersion(std::move(options.vornVersion)),
      jvmOpts(std::move(options.jvmOpts)),
      vornRepositories(std::move(options.vornRepositories)) {}

int32_t VornServerLauncher::run(const AbsolutePath& daemonDir,
                                const std::optional<AbsolutePath>& javaHome, const LogFn& log) {
  platform::createDirectories(daemonDir.path());
  Locks locks = Locks::forDirectory(daemonDir.string(), useFileLocks);
  log("launchOrConnectToServer: " + locks.toString());
  ServerLauncher::DaemonConfig config{vornVersion, javaHomeText(javaHome), jvmOpts,
                                      vornRepositories};
  ServerLauncher::Launched launched = ServerLauncher::launchOrConnectToServer(
      locks, daemonDir, serverInitWaitMillis, [&]() { return initServerFactory(daemonDir, locks); },
      [](const ServerLaunchResult::ServerDied& died) { onServerDied(died); },
      [&](const std::string& text) { log(text); }, /*openSocket=*/true, config);

  // From here on the connection, then the lock set, are closed however the run ends; their
  // ordinary errors are dropped so that an error already on its way goes on unchanged.
  auto cleanUp = [&]() {
    ignoreOrdinary([&]() { launched.close(); });
    ignoreOrdinary([&]() { locks.close(); });
  };
  int32_t code;
  try {
    log("runWithConnection (RPC): " + launched.toString());
    code = runRpc(*launched.socket, javaHome, daemonDir, log);
    log("runWithConnection exit code: " + std::to_string(code));
  } catch (...) {
    cleanUp();
    throw;
  }
  cleanUp();
  return code;
}

int32_t VornServerLauncher::runRpc(platform::TcpSocket& socket,
                                   const std::optional<AbsolutePath>& javaHome,
                                   const AbsolutePath& daemonDir, const LogFn& log) {
  int32_t exitCode = -1;
  std::shared_ptr<DaemonRpc::Client> client;
  try {
    platform::UniqueFd reading = socket.duplicate();
    platform::UniqueFd writing = socket.duplicate();
    Initialize initialize{
        .interactive = constants::Util::hasConsole(),
        .clientPid = platform::currentPid(),
        .clientVornVersion = BuildInfo::vornVersion(),
        .clientJavaVersion = javaHomeText(javaHome),
        .clientJvmOpts = jvmOpts,
        .args = args,
        .env = env,
        .userSpecifiedProperties = {},
        .vornRepositories = vornRepositories,
    };
    for (auto& [key, value] : ClientUtil::getUserSetProperties()) {
      initialize.userSpecifiedProperties.emplace_back(key, value);
    }
    client = DaemonRpc::createClient(
        initialize, std::move(reading), std::move(writing), &VornServerLauncher::forwardStdout,
        &VornServerLauncher::forwardStderr, DaemonRpc::defaultRunSubprocessWithStreams());
    if (forceFailureForTestingMillisDelay < 1) {
      exitCode = client->apply(DaemonRpc::RunCommand{}).exitCode;
      ConsoleStreams::flush();
      client->close();
      return withConsoleFailures(exitCode);
    }
    // The test hook: the command runs on a thread of its own, never waited for, while this
    // thread fails as a broken launcher would. The thread shares the client (kept alive by
    // it) and ends once the socket is shut down below.
    std::thread([client]() {
      (void)NonFatal::Try([&]() { return client->apply(DaemonRpc::RunCommand{}); });
    }).detach();
    log("Force failure for testing in " + std::to_string(forceFailureForTestingMillisDelay) +
        "ms: " + daemonDir.string());
    platform::sleepMillis(forceFailureForTestingMillisDelay);
    throw RuntimeError(std::string(kForceFailurePrefix) + " " + daemonDir.string());
  } catch (...) {
    std::exception_ptr error = std::current_exception();
    const bool consoleFailed = reportConsoleFailures();
    // The transport holds duplicates of the socket: without this the connection would stay
    // open after the caller closes its descriptor (and a reading thread would never end).
    socket.shutdownBoth();
    if (isForcedFailure(error) || isSerialized(error) || !NonFatal::isNonFatal(error)) throw;
    std::string report = stackTraceText(error);
    try {
      platform::writeAllToFd(2, report, "Cannot write error report");
    } catch (const Error&) {
      // Nowhere left to report it; the exit code still tells.
    }
    const int32_t code = exitCode >= 0 ? exitCode : 1;
    return consoleFailed && code == 0 ? 1 : code;
  }
}

void VornServerLauncher::onServerDied(const ServerLaunchResult::ServerDied& result) {
  throw VornException("Server died during startup: " + result.toString());
}

void VornServerLauncher::forwardStdout(const RpcConsole::Message& message) {
  forward(ConsoleStreams::out(), message);
}

void VornServerLauncher::forwardStderr(const RpcConsole::Message& message) {
  forward(ConsoleStreams::err(), message);
}

}  // namespace vorn
