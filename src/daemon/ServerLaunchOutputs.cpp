/*
 * Renders both captured streams as one text, where an absent stream still gets its own line.
 */
#include "daemon/ServerLaunchOutputs.hpp"

namespace vorn {

std::string ServerLaunchOutputs::debugString() const {
  std::string out;
  out += stdout ? "Daemon stdout:\n\n" + *stdout + "\n\n" : "No daemon stdout\n\n";
  out += stderr ? "Daemon stderr:\n\n" + *stderr + "\n\n" : "No daemon stderr\n\n";
  return out;
}

}  // namespace vorn
