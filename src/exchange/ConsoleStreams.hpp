// The launcher's two console forwarders, one per standard stream, shared by the driver (which
// forwards the daemon's console records through them) and the subprocess runner (whose child
// writes to the same streams, so what they hold must go out first).
#pragma once

#include "exchange/ConsoleForwarder.hpp"

namespace vorn::ConsoleStreams {

// The forwarder of standard output (descriptor 1), living as long as the process.
ConsoleForwarder& out();
// The forwarder of standard error (descriptor 2), living as long as the process.
ConsoleForwarder& err();
// Writes what both hold, standard output first.
void flush() noexcept;

}  // namespace vorn::ConsoleStreams
