#include "launcher/VornCliConfig.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>
#include <string_view>
#include <variant>

#include "launcher/BuildInfo.hpp"
#include "platform/SystemProperties.hpp"
#include "shared/BuildCtx.hpp"
#include "shared/DecimalText.hpp"
#include "shared/Error.hpp"
#include "shared/NonFatal.hpp"
#include "shared/PathTokensReader.hpp"
#include "shared/Text.hpp"

namespace vorn {

namespace {

using Config = VornCliConfig;

enum class Kind {
  Flag,
  Boolean,
  OptionalBoolean,
  OptionalText,
  OptionalInt,
  TextList,
  TextMap,
  Path
};

using Target = std::variant<bool Config::*, std::optional<bool> Config::*,
                            std::optional<std::string> Config::*, std::optional<int32_t> Config::*,
                            std::vector<std::string> Config::*,
                            std::map<std::string, std::string> Config::*, AbsolutePath Config::*>;

struct Option {
  std::string field;
  std::string name;  // the long name: declared, or formed from the field name
  bool aliasField;   // whether the field name itself is accepted too
  char shortName;    // 0: none
  Kind kind;
  bool hidden;
  std::string help;
  Target target;
};

// "noWaitForBuildLock" -> "no-wait-for-build-lock".
std::string kebab(std::string_view field) {
  std::string out;
  for (char c : field) {
    if (c >= 'A' && c <= 'Z') {
      out += '-';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

const char* const kUnsupported = "Unsupported, but kept for compatibility";

std::vector<Option> declareOptions() {
  std::vector<Option> o;
  // Fields without a declared name get their name from the field and accept the field too.
  auto add = [&](std::string field, const char* declared, char shortName, Kind kind, bool hidden,
                 std::string help, Target target) {
    std::string name = declared ? declared : kebab(field);
    o.push_back(
        {field, name, declared == nullptr, shortName, kind, hidden, std::move(help), target});
  };
  using K = Kind;
  add("noDaemon", nullptr, 0, K::Flag, false, "Run without a long-lived background daemon.",
      &Config::noDaemon);
  add("showVersion", "version", 'v', K::Flag, false, "Show vorn version information and exit.",
      &Config::showVersion);
  add("ringBell", "bell", 'b', K::Flag, true,
      "Ring the bell once if the run completes successfully, twice if it fails.",
      &Config::ringBell);
  add("ticker", nullptr, 0, K::OptionalBoolean, false,
      "Enable or disable the ticker log, which provides information on running\n"
      "           tasks and where each log line came from",
      &Config::ticker);
  add("debugLog", "debug", 'd', K::Flag, true, "Show debug output on STDOUT", &Config::debugLog);
  add("keepGoing", nullptr, 'k', K::Flag, false, "Continue build, even after build failures.",
      &Config::keepGoing);
  add("extraSystemProperties", "define", 'D', K::TextMap, false,
      "Define (or overwrite) a system property.", &Config::extraSystemProperties);
  add("threadCountRaw", "jobs", 'j', K::OptionalText, false,
      "The number of parallel threads. It can be an integer e.g. `5`\n"
      "           meaning 5 threads, an expression e.g. `0.5C` meaning\n"
      "           half as many threads as available cores, or `C-2`\n"
      "           meaning 2 threads less than the number of cores. `1` disables\n"
      "           parallelism and `0` (the default) uses 1 thread per core.",
      &Config::threadCountRaw);
  add("imports", "import", 0, K::TextList, false,
      "Additional Maven runtime dependencies to load into Vorn, e.g. plugins.\n"
      "               Format is the same as 'mvnDeps' ('group:artifact:version').\n"
      "               A 'mvn:' or 'ivy:' prefix is also accepted.",
      &Config::imports);
  add("interactive", nullptr, 'i', K::Flag, true,
      "Alias for now `--no-daemon`. No longer needed for interactive commands since Vorn 1.1.0",
      &Config::interactive);
  add("help", nullptr, 0, K::Flag, false, "Print this help message and exit.", &Config::help);
  add("helpAdvanced", nullptr, 0, K::Flag, false,
      "Print a internal or advanced command flags not intended for common usage",
      &Config::helpAdvanced);
  add("watch", nullptr, 'w', K::Flag, false,
      "Watch and re-run the given tasks when their inputs change.", &Config::watch);
  add("watchViaFsNotify", "notify-watch", 0, K::Boolean, true,
      "Use filesystem based file watching instead of polling based one (defaults to true).",
      &Config::watchViaFsNotify);
  // leftoverArgs is positional and has no entry here; its help line is written separately.
  add("color", nullptr, 0, K::OptionalBoolean, false,
      "Toggle colored output; by default enabled only if the console is interactive\n"
      "         or FORCE_COLOR environment variable is set, and NO_COLOR is not set",
      &Config::color);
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
  add("home", nullptr, 'h', K::Path, true, kUnsupported, &Config::home);
  add("noServer", nullptr, 0, K::Flag, true, "Deprecated, use `--no-daemon` instead",
      &Config::noServer);
  add("silent", nullptr, 's', K::Flag, true, kUnsupported, &Config::silent);
  add("disableCallgraph", "disable-callgraph", 0, K::Flag, true, kUnsupported,
      &Config::disableCallgraph);
  add("disablePrompt", nullptr, 0, K::Flag, true, kUnsupported, &Config::disablePrompt);
  add("enableTicker", nullptr, 0, K::OptionalBoolean, true, kUnsupported, &Config::enableTicker);
  add("disableTicker", nullptr, 0, K::Flag, true, "Deprecated, use `--ticker false` instead",
      &Config::disableTicker);
  add("replayLogs", nullptr, 0, K::Flag, false, "Replay logs for cached tasks.",
      &Config::replayLogs);
  return o;
}

const char* const kTaskHelp = "The name or a query of the tasks(s) you want to build.";

// The declaration, built once (thread-safe through the function-local static).
const std::vector<Option>& options() {
  static const std::vector<Option> table = declareOptions();
  return table;
}

const Option* byLong(std::string_view name) {
  for (const Option& o : options()) {
    if (o.name == name || (o.aliasField && o.field == name)) return &o;
  }
  return nullptr;
}

const Option* byShort(char c) {
  for (const Option& o : options()) {
    if (o.shortName != 0 && o.shortName == c) return &o;
  }
  return nullptr;
}

std::string displayName(const Option& o) { return "--" + o.name; }

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Gives the field its value from the collected texts; returns the problem when its kind
// rejects them.
std::optional<std::string> apply(const Option& o, const std::vector<std::string>& values,
                                 Config& config) {
  const std::string invalid = "Invalid value for option " + displayName(o) + ": ";
  switch (o.kind) {
    case Kind::Flag:
      config.*std::get<bool Config::*>(o.target) = true;
      return std::nullopt;
    case Kind::Boolean:
    case Kind::OptionalBoolean: {
      auto b = Text::parseBoolean(values.back());
      if (!b) return invalid + quoted(values.back()) + " is not true or false";
      if (o.kind == Kind::Boolean) {
        config.*std::get<bool Config::*>(o.target) = *b;
      } else {
        config.*std::get<std::optional<bool> Config::*>(o.target) = *b;
      }
      return std::nullopt;
    }
    case Kind::OptionalText:
      config.*std::get<std::optional<std::string> Config::*>(o.target) = values.back();
      return std::nullopt;
    case Kind::OptionalInt: {
      auto n = DecimalText::parseInt32(values.back());
      if (!n) return invalid + quoted(values.back()) + " is not a 32-bit decimal integer";
      config.*std::get<std::optional<int32_t> Config::*>(o.target) = *n;
      return std::nullopt;
    }
    case Kind::TextList:
      config.*std::get<std::vector<std::string> Config::*>(o.target) = values;
      return std::nullopt;
    case Kind::TextMap: {
      auto& map = config.*std::get<std::map<std::string, std::string> Config::*>(o.target);
      for (const std::string& v : values) {
        const size_t eq = v.find('=');
        if (eq == std::string::npos) return invalid + quoted(v) + " is not of the form key=value";
        map[v.substr(0, eq)] = v.substr(eq + 1);
      }
      return std::nullopt;
    }
    case Kind::Path: {
      // The workspace root itself may be unknown (a removed working directory).
      auto parsed = NonFatal::Try([&] { return JsonFormatters::PathTokensReader::read(values); });
      if (parsed.isFailure()) {
        return invalid + quoted(values.back()) + ": " +
               describeError(parsed.error()).message.value_or("");
      }
      const Result<AbsolutePath>& path = parsed.get();
      if (const auto* f = path.failure()) return invalid + quoted(values.back()) + ": " + f->error;
      config.*std::get<AbsolutePath Config::*>(o.target) = path.success()->value;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

AbsolutePath defaultHome() {
  const std::string home = SystemProperties::get("user.home").value_or("/");
  return AbsolutePath::resolve(AbsolutePath("/"), home);
}

std::string kindLabel(Kind k) {
  switch (k) {
    case Kind::Flag:
      return "";
    case Kind::Boolean:
    case Kind::OptionalBoolean:
      return " <bool>";
    case Kind::OptionalText:
    case Kind::TextList:
      return " <str>";
    case Kind::OptionalInt:
      return " <int>";
    case Kind::TextMap:
      return " <k=v>";
    case Kind::Path:
      return " <path>";
  }
  return "";
}

// The help text's words re-flowed into lines of at most `width` columns after `indent`.
std::string wrap(const std::string& text, size_t indent, size_t width) {
  std::string out;
  std::string line;
  size_t pos = 0;
  auto flush = [&] {
    if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
    line.clear();
  };
  while (pos < text.size()) {
    const size_t start = text.find_first_not_of(" \t\r\n", pos);
    if (start == std::string::npos) break;
    size_t end = text.find_first_of(" \t\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    if (!line.empty() && indent + line.size() + 1 + word.size() > width) flush();
    line += (line.empty() ? "" : " ") + word;
    pos = end;
  }
  flush();
  return out;
}

constexpr size_t kHelpWidth = 100;

std::string renderHelp() {
  struct Entry {
    std::string sortKey;
    std::string label;
    std::string help;
  };
  std::vector<Entry> entries;
  for (const Option& o : options()) {
    if (o.hidden) continue;
    std::string label = o.shortName ? std::string("-") + o.shortName + " " : "";
    label += displayName(o) + kindLabel(o.kind);
    entries.push_back({o.name, label, o.help});
  }
  entries.push_back({"task", "task <str>...", kTaskHelp});
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.sortKey < b.sortKey; });
  std::string out = Config::customName() + "\n" + Config::usageDoc() + "\n";
  for (const Entry& e : entries) {
    out += "  " + e.label + "\n";
    out += wrap(e.help, 4, kHelpWidth);
  }
  return out;
}

// The texts given to each option of the table, in command-line order.
struct Occurrences {
  explicit Occurrences(size_t options) : values(options), seen(options, false) {}

  void record(const Option* o, std::optional<std::string> value) {
    const auto index = static_cast<size_t>(o - options().data());
    seen[index] = true;
    if (value) values[index].push_back(std::move(*value));
  }

  std::vector<std::vector<std::string>> values;  // per option
  std::vector<bool> seen;
};

Result<Config> failWith(const std::string& problem) {
  return Result<Config>::Failure{problem + "\n" + Config::helpText()};
}

// Reading the option at args[i]: how many arguments it took (0: the options end before it), or
// the problem that fails the parse.
using Step = std::variant<size_t, std::string>;

bool isShortGroup(const std::string& token) {
  return token.size() >= 2 && token[0] == '-' && token[1] != '-';
}

bool isLong(const std::string& token) {
  return token.size() > 2 && token.compare(0, 2, "--") == 0 &&
         token.find_first_not_of('-') != std::string::npos;
}

// A group of short options ("-abc", "-k=v", "-k v"): staged first, since one unknown letter
// cancels the group.
Step readShortGroup(const std::vector<std::string>& args, size_t i, Occurrences& occ) {
  const std::string& token = args[i];
  std::vector<std::pair<const Option*, std::optional<std::string>>> staged;
  size_t consumed = 1;
  for (size_t j = 1; j < token.size(); ++j) {
    const Option* o = byShort(token[j]);
    if (!o) return size_t{0};
    if (o->kind == Kind::Flag) {
      staged.emplace_back(o, std::nullopt);
      continue;
    }
    if (j + 1 < token.size()) {
      std::string value = token.substr(j + 1);
      if (value[0] == '=') value.erase(0, 1);
      staged.emplace_back(o, std::move(value));
    } else if (i + 1 < args.size()) {
      staged.emplace_back(o, args[i + 1]);
      consumed = 2;
    } else {
      return std::string("Missing value for option -") + token[j] + " (" + displayName(*o) + ")";
    }
    break;
  }
  for (auto& [o, value] : staged) occ.record(o, std::move(value));
  return consumed;
}

// "--name", "--name=value" or "--name value".
Step readLong(const std::vector<std::string>& args, size_t i, Occurrences& occ) {
  const std::string& token = args[i];
  const std::string body = token.substr(2);
  const size_t eq = body.find('=');
  if (eq != std::string::npos) {
    const Option* o = byLong(std::string_view(body).substr(0, eq));
    if (!o || o->kind == Kind::Flag) return size_t{0};
    occ.record(o, body.substr(eq + 1));
    return size_t{1};
  }
  const Option* o = byLong(body);
  if (!o) return size_t{0};
  if (o->kind == Kind::Flag) {
    occ.record(o, std::nullopt);
    return size_t{1};
  }
  if (i + 1 >= args.size()) return "Missing value for option " + token;
  occ.record(o, args[i + 1]);
  return size_t{2};
}

// The configuration the read options give, with everything after them left over.
Result<Config> configFrom(const Occurrences& occ, std::vector<std::string> leftoverArgs) {
  VornCliConfig config;
  config.leftoverArgs = std::move(leftoverArgs);
  auto home = NonFatal::Try(defaultHome);
  if (home.isFailure()) {
    return failWith("Cannot determine the home directory: " +
                    describeError(home.error()).message.value_or(""));
  }
  config.home = std::move(home).get();
  const std::vector<Option>& table = options();
  for (size_t k = 0; k < table.size(); ++k) {
    if (!occ.seen[k]) continue;
    if (auto problem = apply(table[k], occ.values[k], config)) return failWith(*problem);
  }
  return Result<Config>::Success{std::move(config)};
}

}  // namespace

int32_t VornCliConfig::noDaemonEnabled() const {
  return static_cast<int32_t>(interactive) + static_cast<int32_t>(noDaemon) +
         static_cast<int32_t>(noServer);
}

const std::string& VornCliConfig::customName() {
  static const std::string name = "Vorn Build Tool, version " + util::BuildInfo::vornVersion();
  return name;
}

const std::string& VornCliConfig::usageDoc() {
  static const std::string doc = "\nUsage: vorn [options] task [task-options] [+ task ...]\n";
  return doc;
}

const std::string& VornCliConfig::helpText() {
  static const std::string text = renderHelp();
  return text;
}

Result<VornCliConfig> VornCliConfig::parse(const std::vector<std::string>& args) {
  customName();  // the version is read on first use; its failure is not a parse failure
  Occurrences occ(options().size());
  size_t i = 0;
  while (i < args.size()) {
    const std::string& token = args[i];
    Step step = isShortGroup(token) ? readShortGroup(args, i, occ)
                : isLong(token)     ? readLong(args, i, occ)
                                    : Step{size_t{0}};
    if (const auto* problem = std::get_if<std::string>(&step)) return failWith(*problem);
    const size_t taken = std::get<size_t>(step);
    if (taken == 0) break;
    i += taken;
  }
  return configFrom(occ, {args.begin() + static_cast<std::ptrdiff_t>(i), args.end()});
}

}  // namespace vorn
