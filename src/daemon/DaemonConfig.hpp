// The launch fingerprint of a daemon: the settings it was started with. Stored as
// `daemonLaunchFingerprint.json` before each start and compared at each launch-or-connect.
#pragma once

#include <string>
#include <vector>

#include "shared/json/Codec.hpp"

namespace vorn::ServerLauncher {

struct DaemonConfig {
  std::string vornVersion;
  std::string javaVersion;  // the Java home's path text; "" when none was chosen
  std::vector<std::string> jvmOpts;
  std::vector<std::string> vornRepositories;

  bool operator==(const DaemonConfig&) const = default;
  // One message per differing field, in field order, the stored (this) value first:
  // "Vorn version changed (a -> b)", "Java version changed (..)", "JVM options changed (..)",
  // "Vorn repositories changed (..)".
  std::vector<std::string> checkMismatchAgainst(const DaemonConfig& current) const;
  // "DaemonConfig(<version>,<java>,List(<opt>, <opt>),List(<repo>))".
  std::string toString() const;

  // The file text: all four members, indentation 2, non-ASCII unescaped, no final line end.
  std::string toJsonText() const;
  // Reads one JSON object (extra members skipped, all four required). Throws on bad input.
  static DaemonConfig fromJsonText(const std::string& text);
  // The fingerprint as its stored file reads back: writing replaces bytes that are not UTF-8
  // (raw environment values, options, paths) by U+FFFD, so the current launch is compared in
  // this form against a stored one.
  DaemonConfig asStored() const;
};

// The record's JSON form: the four members in field order, all required on reading.
const json::Codec<DaemonConfig>& daemonConfigCodec();

}  // namespace vorn::ServerLauncher
