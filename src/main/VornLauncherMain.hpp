// The launcher's entry point and main flow: from the command line, the environment and the
// root build header to the road taken (a one-shot child, or a command through the daemon of
// the output directory) and the process's exit code. The top layer: it uses every other one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "exchange/VornServerLauncher.hpp"
#include "launcher/OutputDirectoryLayout.hpp"
#include "shared/AbsolutePath.hpp"
#include "shared/EnvMap.hpp"

namespace vorn::platform {
class AppendFile;
}
namespace vorn::VornProcessLauncher {
class ProjectSettings;
}

namespace vorn::VornLauncherMain {

using LogFn = std::function<void(const std::string&)>;

// The process entry: reads the environment and the current directory, runs main0 and returns
// the code for `main` to return. An error that escapes main0 is reported on standard error as
// an uncaught error, with code 1.
int main(int argc, char** argv);

// The main flow; returns the exit code. Inside its guarded part a VornException prints its
// message alone, any other error its trace (also into the launcher log) and the "Vorn launcher
// failed. See <log> for details." line, both with code 1. Errors before that part (command
// line, layout, BSP notice, proxy set-up) and errors of the failure report itself escape.
int32_t main0(const std::vector<std::string>& args, const std::optional<SystemStreams>& streams,
              const EnvMap& env, const AbsolutePath& workspace);

// The daemon road: runs the command through the daemon, again at once while it answers 101,
// at most 10 more times; then prints "Max launcher retries exceeded (10), exiting" on
// `errFd` and returns 101.
int32_t runViaDaemon(const std::vector<std::string>& allArgs, OutFolderMode outFolderMode,
                     const AbsolutePath& outPath, const std::vector<AbsolutePath>& classPath,
                     bool useFileLocks, VornProcessLauncher::ProjectSettings& settings,
                     const EnvMap& effectiveEnv, const std::vector<std::string>& repositories,
                     const std::optional<SystemStreams>& streams, int errFd, const LogFn& log);

// The BSP notice on standard error: whether the BSP server shares the regular output
// directory (the two texts equal) or uses its own.
void logBspInfoMessage(const std::string& outDir, const std::string& regularOutDir);

// Appends "<UTC time> <message>\n" to `logFile`, creating missing folders. Throws IoError.
void log(const AbsolutePath& logFile, const std::string& message);
// The same through a log kept open for the run: one write(2) per entry.
void log(platform::AppendFile& logFile, const std::string& message);

// The launcher log's time text of `epochMillis`: "yyyy-MM-dd'T'HH:mm:ss'Z'" in UTC.
std::string logTimeText(int64_t epochMillis);

// `file` relative to `workspace` with "/" between segments ("../" segments when it lies
// outside), as the failure line names the launcher log.
std::string relativeForMessage(const AbsolutePath& file, const AbsolutePath& workspace);

}  // namespace vorn::VornLauncherMain
