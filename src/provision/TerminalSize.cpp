#include "provision/TerminalSize.hpp"

// Placeholder until the terminal-size work lands: no size is known.
namespace vorn::VornProcessLauncher {

DaemonRpc::TerminalDimsResult getTerminalDims() { return {}; }
std::optional<std::pair<int32_t, int32_t>> getNativeTerminalSize() { return std::nullopt; }
int32_t getTerminalDim(const std::string&, bool) { return 0; }
bool tputExists() { return false; }

}  // namespace vorn::VornProcessLauncher
