/*
 * Each of the three functions throws IllegalState as its only statement, whatever its arguments,
 * so a caller gets the exception before a folder is made or a process started, and neither an exit
 * code nor a Subprocess comes back from here.
 */
#include "provision/ChildProcesses.hpp"

#include "shared/Error.hpp"

// Placeholder until the child-process work lands.
namespace vorn::VornProcessLauncher {

void prepareVornRunFolder(const AbsolutePath&) { throw IllegalState("not built yet"); }

int32_t launchVornNoDaemon(const std::vector<std::string>&, OutFolderMode, const AbsolutePath&,
                           const std::vector<AbsolutePath>&, const std::string&, bool,
                           const AbsolutePath&, const EnvMap&, const std::vector<std::string>&) {
  throw IllegalState("not built yet");
}

platform::Subprocess launchVornDaemon(const AbsolutePath&, OutFolderMode, const AbsolutePath&,
                                      const std::vector<AbsolutePath>&, bool, const AbsolutePath&,
                                      const EnvMap&, const std::vector<std::string>&) {
  throw IllegalState("not built yet");
}

}  // namespace vorn::VornProcessLauncher
