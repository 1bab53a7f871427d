// What a daemon that ended during its start left in its `stdout` and `stderr` files.
#pragma once

#include <optional>
#include <string>

namespace vorn {

struct ServerLaunchOutputs {
  std::optional<std::string> stdout;  // absent when the file is missing or empty
  std::optional<std::string> stderr;

  bool operator==(const ServerLaunchOutputs&) const = default;
  // "Daemon stdout:\n\n<text>\n\n" or "No daemon stdout\n\n", then the same for stderr; the
  // texts are copied unchanged.
  std::string debugString() const;
  // "ServerLaunchOutputs{" + debugString() + "}".
  std::string toString() const { return "ServerLaunchOutputs{" + debugString() + "}"; }
};

}  // namespace vorn
