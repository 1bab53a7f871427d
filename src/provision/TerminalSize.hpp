// The terminal size that the daemon asks for: the kernel's answer for standard output, else
// `tput`, else 78x24.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "exchange/records/DaemonRpcResults.hpp"

namespace vorn::VornProcessLauncher {

// Width and height; both absent without a console. Never throws for ordinary failures.
DaemonRpc::TerminalDimsResult getTerminalDims();

// (columns, rows) of the terminal on standard output; none without a console or when the
// query fails.
std::optional<std::pair<int32_t, int32_t>> getNativeTerminalSize();

// The number that `tput <name>` prints. Throws RuntimeError "tput failed" on a non-zero exit,
// NumberFormatError on output that is no 32-bit decimal.
int32_t getTerminalDim(const std::string& name, bool inheritError);

// Whether `tput` can be run here; computed once per process.
bool tputExists();

}  // namespace vorn::VornProcessLauncher
