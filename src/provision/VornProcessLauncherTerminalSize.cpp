#include "provision/VornProcessLauncherTerminalSize.hpp"

#include <unistd.h>

#include <mutex>
#include <string_view>

#include "launcher/BuildHeader.hpp"
#include "platform/Subprocess.hpp"
#include "platform/Terminal.hpp"
#include "provision/JLineNativeLoader.hpp"
#include "shared/DecimalText.hpp"
#include "shared/Error.hpp"
#include "shared/NonFatal.hpp"
#include "shared/Text.hpp"

namespace vorn::VornProcessLauncher {

DaemonRpc::TerminalDimsResult terminalDims(const TerminalQueries& queries) {
  if (!queries.console) return {};
  auto measured = NonFatal::Try([&]() -> DaemonRpc::TerminalDimsResult {
    if (auto size = queries.nativeSize()) return {size->first, size->second};
    if (!queries.tputExists()) return {78, 24};
    auto value = [&](const std::string& name) -> std::optional<int32_t> {
      auto dim = NonFatal::Try([&] { return queries.tputDim(name); });
      if (dim.isFailure()) return std::nullopt;
      return dim.get();
    };
    auto width = value("cols");
    auto height = value("lines");
    return {width, height};
  });
  if (measured.isFailure()) return {};
  return measured.get();
}

bool probeTput(const std::function<int32_t(const std::string& name)>& run) {
  return NonFatal::Try([&] {
           run("cols");
           run("lines");
         })
      .isSuccess();
}

int32_t tputNumber(int exitCode, const std::string& output) {
  if (exitCode != 0) throw RuntimeError("tput failed");
  return DecimalText::parseInt32OrThrow(Text::trimControl(output));
}

DaemonRpc::TerminalDimsResult getTerminalDims() {
  return terminalDims({
      .console = constants::Util::hasConsole(),
      .nativeSize = [] { return getNativeTerminalSize(); },
      .tputExists = [] { return tputExists(); },
      .tputDim = [](const std::string& name) { return getTerminalDim(name, true); },
  });
}

std::optional<std::pair<int32_t, int32_t>> getNativeTerminalSize() {
  JLineNativeLoader::initJLineNative();
  if (!constants::Util::hasConsole()) return std::nullopt;
  auto size = NonFatal::Try([] { return platform::windowSize(STDOUT_FILENO); });
  if (size.isFailure() || !size.get()) return std::nullopt;
  return std::pair<int32_t, int32_t>{size.get()->columns, size.get()->rows};
}

int32_t getTerminalDim(const std::string& name, bool inheritError) {
  platform::SpawnRequest job;
  job.argv = {"tput", name};
  job.out = platform::Redirect::pipe();
  job.err = inheritError ? platform::Redirect::inherit() : platform::Redirect::pipe();
  job.stopWithParent = true;
  platform::Subprocess child = platform::Subprocess::spawn(job);
  platform::Captured captured;
  try {
    captured = child.communicate();
  } catch (...) {
    child.terminate(true);
    (void)NonFatal::Try([&] { child.wait(); });
    throw;
  }
  return tputNumber(child.wait(), captured.out);
}

bool tputExists() {
  // Computed under the lock, so a second caller waits for the first one's answer; a fatal
  // error leaves it uncomputed for the next caller.
  static std::mutex mutex;
  static std::optional<bool> exists;
  std::lock_guard lock(mutex);
  if (!exists)
    exists = probeTput([](const std::string& name) { return getTerminalDim(name, false); });
  return *exists;
}

}  // namespace vorn::VornProcessLauncher
