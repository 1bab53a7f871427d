// A small program the terminal tests start as a real child, inside tmux, a pseudo-terminal or
// with redirected streams. Behaviours:
//   dims <count> <out>  asks getTerminalDims <count> times; one JSON line per answer
//   init <out>          runs the native library loader once
// Both then write "initialized=<0|1>" and the two library.jline.* properties (or "-"). The
// report goes to <out>, written whole at the end, so a test waits for the file to appear.
#include <exception>
#include <string>

#include "platform/AtomicFile.hpp"
#include "platform/SystemProperties.hpp"
#include "provision/JLineNativeLoader.hpp"
#include "provision/VornProcessLauncherTerminalSize.hpp"
#include "shared/DecimalText.hpp"
#include "shared/Error.hpp"

namespace {

// The error's stack trace text as one report entry, ending in a line end.
std::string errorEntry(const std::exception_ptr& error) {
  std::string text = "error " + vorn::stackTraceText(error);
  if (!text.ends_with('\n')) text += '\n';
  return text;
}

std::string loaderState() {
  std::string out = "initialized=";
  out += vorn::JLineNativeLoader::initialized() ? "1" : "0";
  out += "\n";
  for (const char* name : {"library.jline.path", "library.jline.name"})
    out += std::string(name) + "=" + vorn::SystemProperties::get(name).value_or("-") + "\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vorn;
  const std::string behaviour = argc > 1 ? argv[1] : "";
  std::string report;
  std::string out;
  if (behaviour == "dims" && argc == 4) {
    out = argv[3];
    const int32_t count = DecimalText::parseInt32(argv[2]).value_or(1);
    for (int32_t i = 0; i < count; ++i) {
      try {
        report += DaemonRpc::TerminalDimsResult::codec()
                      .write(VornProcessLauncher::getTerminalDims())
                      .dump() +
                  "\n";
      } catch (...) {
        report += errorEntry(std::current_exception());
      }
    }
  } else if (behaviour == "init" && argc == 3) {
    out = argv[2];
    try {
      JLineNativeLoader::initJLineNative();
      report += "ok\n";
    } catch (...) {
      report += errorEntry(std::current_exception());
    }
  } else {
    return 2;
  }
  report += loaderState();
  platform::writeFileAtomically(out, report);
  return 0;
}
