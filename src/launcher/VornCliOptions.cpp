/*
 * Holds the table of options that drives both parsing and help, and finds entries in it by long
 * name or letter. declareOptions() builds the table once, on the first call of options(), and it
 * is not changed afterwards. Callers rely on that: the lookups return pointers into the table, and
 * the parser turns them into indices for the texts it collects. A new option needs a field in
 * VornCliConfig and an entry here.
 */
#include "launcher/VornCliOptions.hpp"

#include <utility>

namespace vorn::VornCliOptions {

namespace {

// "noWaitForBuildLock" -> "no-wait-for-build-lock".
std::string kebab(std::string_view field) {
  std::string out;
  for (char c : field) {
    if (c >= 'A' && c <= 'Z') {
      // Each capital gets its own dash, so a run of capitals is split letter by letter:
      // "useFSLocks" would become "use-f-s-locks". Only ASCII capitals are changed.
      out += '-';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

// These options must still be declared. Without its entry, `--silent compile` would end the
// options at "--silent" and leave both words as the task list.
const char* const kUnsupported = "Unsupported, but kept for compatibility";

// Names and letters must be distinct, since the lookups return the first match and a later
// duplicate could not be reached. The order of entries also decides which of several rejected
// values is reported.
std::vector<Option> declareOptions() {
  std::vector<Option> o;
  // Fields without a declared name get their name from the field and accept the field too.
  auto add = [&](std::string field, const char* declared, char shortName, Kind kind, bool hidden,
                 std::string help, Target target) {
    std::string name = declared ? declared : kebab(field);
    // The third value, aliasField, is true only for derived names: `--noDaemon` works beside
    // `--no-daemon`, but `--ringBell` does not, because "bell" is declared.
    o.push_back(
        {field, name, declared == nullptr, shortName, kind, hidden, std::move(help), target});
  };
  using K = Kind;
  add("noDaemon", nullptr, 0, K::Flag, false, "Run without a long-lived background daemon.",
      &Config::noDaemon);
  add("showVersion", "version", 'v', K::Flag, false, "Show vorn version information and exit.",
      &Config::showVersion);
  // Hidden options parse like the others; only renderHelp() skips them.
  add("ringBell", "bell", 'b', K::Flag, true,
      "Ring the bell once if the run completes successfully, twice if it fails.",
      &Config::ringBell);
  // Stays empty when not given, so "not set" differs from an explicit false. It needs a value: a
  // bare `--ticker` takes the next argument as one. The line breaks and indentation in the help
  // text have no effect, since wrap() re-flows the words.
  add("ticker", nullptr, 0, K::OptionalBoolean, false,
      "Enable or disable the ticker log, which provides information on running\n"
      "           tasks and where each log line came from",
      &Config::ticker);
  add("debugLog", "debug", 'd', K::Flag, true, "Show debug output on STDOUT", &Config::debugLog);
  add("keepGoing", nullptr, 'k', K::Flag, false, "Continue build, even after build failures.",
      &Config::keepGoing);
  // Repeated definitions accumulate: `-Da=1 -Db=2` gives two entries.
  add("extraSystemProperties", "define", 'D', K::TextMap, false,
      "Define (or overwrite) a system property.", &Config::extraSystemProperties);
  // Kept as raw text. Parsing does not check the expression, so a malformed count such as "abc" is
  // stored as it is.
  add("threadCountRaw", "jobs", 'j', K::OptionalText, false,
      "The number of parallel threads. It can be an integer e.g. `5`\n"
      "           meaning 5 threads, an expression e.g. `0.5C` meaning\n"
      "           half as many threads as available cores, or `C-2`\n"
      "           meaning 2 threads less than the number of cores. `1` disables\n"
      "           parallelism and `0` (the default) uses 1 thread per core.",
      &Config::threadCountRaw);
  // Each occurrence adds one element, and a value is not split any further.
  add("imports", "import", 0, K::TextList, false,
      "Additional Maven runtime dependencies to load into Vorn, e.g. plugins.\n"
      "               Format is the same as 'mvnDeps' ('group:artifact:version').\n"
      "               A 'mvn:' or 'ivy:' prefix is also accepted.",
      &Config::imports);
  // Sets its own field rather than noDaemon; noDaemonEnabled() adds the two together with
  // noServer, so `-i --no-daemon` counts 2.
  add("interactive", nullptr, 'i', K::Flag, true,
      "Alias for now `--no-daemon`. No longer needed for interactive commands since Vorn 1.1.0",
      &Config::interactive);
  // Has no short letter: 'h' belongs to `home`.
  add("help", nullptr, 0, K::Flag, false, "Print this help message and exit.", &Config::help);
  add("helpAdvanced", nullptr, 0, K::Flag, false,
      "Print a internal or advanced command flags not intended for common usage",
      &Config::helpAdvanced);
  add("watch", nullptr, 'w', K::Flag, false,
      "Watch and re-run the given tasks when their inputs change.", &Config::watch);
  // A Boolean rather than a Flag because the field starts as true and a Flag can only set true.
  // Turning it off takes a value: `--notify-watch false`.
  add("watchViaFsNotify", "notify-watch", 0, K::Boolean, true,
      "Use filesystem based file watching instead of polling based one (defaults to true).",
      &Config::watchViaFsNotify);
  // leftoverArgs is positional and has no entry here; its help line is written separately.
  add("color", nullptr, 0, K::OptionalBoolean, false,
      "Toggle colored output; by default enabled only if the console is interactive\n"
      "         or FORCE_COLOR environment variable is set, and NO_COLOR is not set",
      &Config::color);
  // Negative levels can be written `--meta-level -1`, `-L -1` or `-L-1`, because a value is taken
  // without regard to its leading dash.
  add("metaLevel", nullptr, 'L', K::OptionalInt, false,
      "Select a meta-level to run the given tasks. Level 0 is the main project in "
      "`build.vorn`,\n"
      "           level 1 the first meta-build in `vorn-build/build.vorn`, etc.\n"
      "           If negative, -1 means the deepest meta-build (bootstrap build), -2 the second "
      "deepest meta-build, etc.",
      &Config::metaLevel);
  add("allowPositional", nullptr, 0, K::Flag, true,
      "Allows command args to be passed positionally without `--arg` by default",
      &Config::allowPositional);
  add("bsp", nullptr, 0, K::Flag, true,
      "Enable BSP server mode. Typically used by a BSP client when starting the Vorn BSP server.",
      &Config::bsp);
  add("bspInstall", nullptr, 0, K::Flag, true, "Create vorn-bsp.json with Vorn details under .bsp/",
      &Config::bspInstall);
  add("bspWatch", nullptr, 0, K::Boolean, true,
      "Automatically reload the build when its sources change when running the BSP server "
      "(defaults to true).",
      &Config::bspWatch);
  add("noBuildLock", nullptr, 0, K::Flag, true,
      "Evaluate tasks / commands without acquiring an exclusive lock on the Vorn output directory",
      &Config::noBuildLock);
  add("noWaitForBuildLock", nullptr, 0, K::Flag, true,
      "Do not wait for an exclusive lock on the Vorn output directory to evaluate tasks / "
      "commands.",
      &Config::noWaitForBuildLock);
  add("offline", nullptr, 0, K::Flag, true,
      "\n        Try to work offline.\n"
      "        This tells modules that support it to work offline and avoid any access to the "
      "internet.\n"
      "        This is on a best effort basis.\n"
      "        There are currently no guarantees that modules don't attempt to fetch remote "
      "sources.\n      ",
      &Config::offline);
  add("noFilesystemChecker", nullptr, 0, K::Flag, true,
      "\n        Globally disables the checks that prevent you from reading and writing to "
      "disallowed\n"
      "        files or folders during evaluation. Useful as an escape hatch in case you "
      "desperately\n"
      "        need to do something unusual and you are willing to take the risk\n      ",
      &Config::noFilesystemChecker);
  add("useFileLocks", nullptr, 0, K::Flag, true,
      "\n        Use traditional file-based locking instead of PID-based locking for the Vorn "
      "daemon.\n"
      "        This removes the chance of race conditions when claiming the lock after a crash, "
      "but\n"
      "        may have issues on some filesystems that do not support lock (e.g. docker mounts "
      "on mac)\n      ",
      &Config::useFileLocks);
  add("tabComplete", nullptr, 0, K::Flag, true, "Runs Vorn in tab-completion mode",
      &Config::tabComplete);
  // `-h` therefore does not ask for help: it takes the next argument as a path, and as the last
  // argument it fails with "Missing value for option -h (--home)".
  add("home", nullptr, 'h', K::Path, true, kUnsupported, &Config::home);
  add("noServer", nullptr, 0, K::Flag, true, "Deprecated, use `--no-daemon` instead",
      &Config::noServer);
  add("silent", nullptr, 's', K::Flag, true, kUnsupported, &Config::silent);
  // The declared name equals the derived one, but declaring it turns the field alias off, so
  // `--disableCallgraph` is not accepted.
  add("disableCallgraph", "disable-callgraph", 0, K::Flag, true, kUnsupported,
      &Config::disableCallgraph);
  add("disablePrompt", nullptr, 0, K::Flag, true, kUnsupported, &Config::disablePrompt);
  // `ticker`, `enableTicker` and `disableTicker` fill three separate fields; parsing does not
  // merge them or reject contradictions.
  add("enableTicker", nullptr, 0, K::OptionalBoolean, true, kUnsupported, &Config::enableTicker);
  add("disableTicker", nullptr, 0, K::Flag, true, "Deprecated, use `--ticker false` instead",
      &Config::disableTicker);
  add("replayLogs", nullptr, 0, K::Flag, false, "Replay logs for cached tasks.",
      &Config::replayLogs);
  return o;
}

}  // namespace

const std::vector<Option>& options() {
  static const std::vector<Option> table = declareOptions();
  return table;
}

// Names must match in full and in case: there are no abbreviations, so `--keep` does not find
// "keep-going".
const Option* byLong(std::string_view name) {
  for (const Option& o : options()) {
    if (o.name == name || (o.aliasField && o.field == name)) return &o;
  }
  return nullptr;
}

// The test for 0 keeps a NUL character in an argument from matching the options that have no
// letter.
const Option* byShort(char c) {
  for (const Option& o : options()) {
    if (o.shortName != 0 && o.shortName == c) return &o;
  }
  return nullptr;
}

std::string displayName(const Option& o) { return "--" + o.name; }

}  // namespace vorn::VornCliOptions
