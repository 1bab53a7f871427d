// The build tool's command line: 34 named options and the task list, read into one immutable
// record. The launcher acts on a handful of fields and passes every argument on unchanged;
// all options are declared anyway because each one decides where the task list starts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shared/AbsolutePath.hpp"
#include "shared/Result.hpp"

namespace vorn {

struct VornCliConfig {
  bool noDaemon = false;
  bool showVersion = false;
  bool ringBell = false;
  std::optional<bool> ticker;
  bool debugLog = false;
  bool keepGoing = false;
  std::map<std::string, std::string> extraSystemProperties;
  std::optional<std::string> threadCountRaw;
  std::vector<std::string> imports;
  bool interactive = false;
  bool help = false;
  bool helpAdvanced = false;
  bool watch = false;
  bool watchViaFsNotify = true;
  std::vector<std::string> leftoverArgs;
  std::optional<bool> color;
  std::optional<int32_t> metaLevel;
  bool allowPositional = false;
  bool bsp = false;
  bool bspInstall = false;
  bool bspWatch = true;
  bool noBuildLock = false;
  bool noWaitForBuildLock = false;
  bool offline = false;
  bool noFilesystemChecker = false;
  bool useFileLocks = false;
  bool tabComplete = false;
  AbsolutePath home{"/"};  // parse() fills in the user's home directory by default
  bool noServer = false;
  bool silent = false;
  bool disableCallgraph = false;
  bool disablePrompt = false;
  std::optional<bool> enableTicker;
  bool disableTicker = false;
  bool replayLogs = false;

  bool operator==(const VornCliConfig&) const = default;

  // How many of `interactive`, `noDaemon` and `noServer` are set (0 to 3); 1 or more selects
  // the no-daemon road.
  int32_t noDaemonEnabled() const;

  // Reads the process's arguments. Never throws for any argument list: a missing or rejected
  // option value gives a Failure whose error is the problem followed by the help text.
  static Result<VornCliConfig> parse(const std::vector<std::string>& args);

  // "Vorn Build Tool, version <vornVersion>", the first line of the help text.
  static const std::string& customName();
  // The usage text that follows it.
  static const std::string& usageDoc();
  // The help text: customName, usageDoc, then the visible options sorted, wrapped to 100
  // columns.
  static const std::string& helpText();
};

}  // namespace vorn
