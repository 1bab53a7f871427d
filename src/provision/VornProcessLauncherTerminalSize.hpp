// The terminal size that the daemon asks for: the kernel's answer for standard output, else
// `tput`, else 78x24.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "records/DaemonRpcResults.hpp"

namespace vorn::VornProcessLauncher {

// Width and height; both absent without a console. Never throws for ordinary failures.
DaemonRpc::TerminalDimsResult getTerminalDims();

// (columns, rows) of the terminal on standard output; none without a console or when the
// query fails. Loads the carried native terminal library first, letting its errors through.
std::optional<std::pair<int32_t, int32_t>> getNativeTerminalSize();

// The number that `tput <name>` prints. Throws RuntimeError "tput failed" on a non-zero exit,
// NumberFormatError on output that is no 32-bit decimal, IoError when tput cannot be started.
int32_t getTerminalDim(const std::string& name, bool inheritError);

// Whether `tput` can be run here; computed once per process.
bool tputExists();

// What getTerminalDims asks, so that its rules can be applied to other answers.
struct TerminalQueries {
  bool console = false;
  std::function<std::optional<std::pair<int32_t, int32_t>>()> nativeSize;
  std::function<bool()> tputExists;
  std::function<int32_t(const std::string& name)> tputDim;  // getTerminalDim(name, true)
};

// getTerminalDims over the given queries: a failure of one tput value leaves only that value
// absent; any other ordinary failure leaves both absent; fatal errors pass.
DaemonRpc::TerminalDimsResult terminalDims(const TerminalQueries& queries);

// The tput probe over a runner: "cols", then "lines"; false as soon as one raises an ordinary
// error. Fatal errors pass.
bool probeTput(const std::function<int32_t(const std::string& name)>& run);

// The number of one tput run from its exit code and standard output.
int32_t tputNumber(int exitCode, const std::string& output);

}  // namespace vorn::VornProcessLauncher
