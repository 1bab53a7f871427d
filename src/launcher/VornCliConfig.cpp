/*
 * Reads the argument list into a VornCliConfig and renders the help text. Parsing has two stages:
 * parse() walks the tokens and the readers store raw texts in an Occurrences, then configFrom()
 * converts them through apply() and sets the fields. The first token that no reader takes ends the
 * options, and it and everything after it become leftoverArgs. Problems from either stage go
 * through failWith(), which puts the help text after them.
 */
#include "launcher/VornCliConfig.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>
#include <string_view>
#include <variant>

#include "launcher/BuildInfo.hpp"
#include "launcher/VornCliOptions.hpp"
#include "platform/SystemProperties.hpp"
#include "shared/BuildCtx.hpp"
#include "shared/DecimalText.hpp"
#include "shared/Error.hpp"
#include "shared/NonFatal.hpp"
#include "shared/PathTokensReader.hpp"
#include "shared/Text.hpp"

namespace vorn {

namespace {

using namespace VornCliOptions;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Gives the field its value from the collected texts; returns the problem when its kind
// rejects them.
std::optional<std::string> apply(const Option& o, const std::vector<std::string>& values,
                                 Config& config) {
  // The message names the long option even when the letter was typed: `-L x` reports
  // `--meta-level`.
  const std::string invalid = "Invalid value for option " + displayName(o) + ": ";
  switch (o.kind) {
    case Kind::Flag:
      // std::get throws std::bad_variant_access when the target's type differs from the one its
      // kind expects, so each table entry must pair the two correctly.
      config.*std::get<bool Config::*>(o.target) = true;
      return std::nullopt;
    case Kind::Boolean:
    case Kind::OptionalBoolean: {
      // The last occurrence wins, and earlier ones are not even checked: `--color maybe --color
      // true` is accepted. back() needs a non-empty list, which holds because the readers record a
      // value with every option that is not a Flag.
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
        // Only the first '=' splits, so "a=b=c" gives key "a" and value "b=c". "a=" gives an empty
        // value and "=x" an empty key; both are accepted.
        const size_t eq = v.find('=');
        if (eq == std::string::npos) return invalid + quoted(v) + " is not of the form key=value";
        // A key given again replaces the earlier value.
        map[v.substr(0, eq)] = v.substr(eq + 1);
      }
      return std::nullopt;
    }
    case Kind::Path: {
      // The workspace root itself may be unknown (a removed working directory).
      auto parsed = NonFatal::Try([&] { return JsonFormatters::PathTokensReader::read(values); });
      // Two layers can fail: the read may throw, which Try catches here, or it may return a
      // Failure, which is handled below. Both end as a problem text, so parse() reports them like
      // a rejected value.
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

// May throw, so configFrom() calls it through NonFatal::Try. Without a "user.home" property the
// home is "/".
AbsolutePath defaultHome() {
  const std::string home = SystemProperties::get("user.home").value_or("/");
  return AbsolutePath::resolve(AbsolutePath("/"), home);
}

// The leading space belongs to the label, so a Flag adds nothing after its name while others read
// like "--meta-level <int>".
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
  // An empty line writes nothing, so an empty help text adds no blank line.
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
    // The 1 is the space before the word. With indent 4 and width 100, a line of 90 characters
    // still takes a 5-letter word (4+90+1+5 = 100), but a 6-letter one starts a new line. A word
    // longer than the width is not broken and stands on a line of its own.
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
    // Sorting goes by the long name, not the label, so "-k --keep-going" is listed under
    // "keep-going".
    entries.push_back({o.name, label, o.help});
  }
  // The task list has no table entry, so it is added by hand; its key places it between
  // "replay-logs" and "ticker".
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
    // The pointer's distance from the table's start is the option's index, so `o` must come from
    // byLong() or byShort(), which point into that table, and not from a copy.
    const auto index = static_cast<size_t>(o - options().data());
    seen[index] = true;
    if (value) values[index].push_back(std::move(*value));
  }

  std::vector<std::vector<std::string>> values;  // per option
  // Needed beside `values` because a Flag records no text: its list stays empty even when it was
  // given.
  std::vector<bool> seen;
};

Result<Config> failWith(const std::string& problem) {
  return Result<Config>::Failure{problem + "\n" + Config::helpText()};
}

// Reading the option at args[i]: how many arguments it took (0: the options end before it), or
// the problem that fails the parse.
using Step = std::variant<size_t, std::string>;

// A lone "-" is no group. "-5" is one by shape, but no option has the letter '5', so it ends the
// options.
bool isShortGroup(const std::string& token) {
  return token.size() >= 2 && token[0] == '-' && token[1] != '-';
}

// "--" and "---" are refused here and by isShortGroup(), so either one ends the options and stays
// in leftoverArgs.
bool isLong(const std::string& token) {
  return token.size() > 2 && token.compare(0, 2, "--") == 0 &&
         token.find_first_not_of('-') != std::string::npos;
}

// A group of short options ("-abc", "-k=v", "-k v"): staged first, since one unknown letter
// cancels the group.
Step readShortGroup(const std::vector<std::string>& args, size_t i, Occurrences& occ) {
  const std::string& token = args[i];
  // For `-kZ`, 'k' is known and 'Z' is not: the function returns 0 with nothing recorded, and the
  // whole token is left over. Recording 'k' at once would set keepGoing from a token that is also
  // passed on as a task.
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
      // One '=' is dropped, so "-j4" and "-j=4" both give "4", while "-j==4" gives "=4".
      if (value[0] == '=') value.erase(0, 1);
      staged.emplace_back(o, std::move(value));
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like, which lets `-L -1` pass a negative
      // level.
      staged.emplace_back(o, args[i + 1]);
      consumed = 2;
    } else {
      return std::string("Missing value for option -") + token[j] + " (" + displayName(*o) + ")";
    }
    // A value uses up the rest of the token, so no letters remain to read: "-kj4" is 'k' followed
    // by 'j' with "4".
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
    // A Flag takes no value, so `--keep-going=true` is not an error: it ends the options and
    // becomes the first leftover argument.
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
  // As with short options, the next argument is not inspected: `--jobs --watch` stores "--watch"
  // as the thread count text.
  occ.record(o, args[i + 1]);
  return size_t{2};
}

// The configuration the read options give, with everything after them left over.
Result<Config> configFrom(const Occurrences& occ, std::vector<std::string> leftoverArgs) {
  VornCliConfig config;
  config.leftoverArgs = std::move(leftoverArgs);
  // Set before the options are applied so that a given `--home` overrides it. A failure here fails
  // the parse even when `--home` was given.
  auto home = NonFatal::Try(defaultHome);
  if (home.isFailure()) {
    return failWith("Cannot determine the home directory: " +
                    describeError(home.error()).message.value_or(""));
  }
  config.home = std::move(home).get();
  const std::vector<Option>& table = options();
  // Values are applied in table order, not command-line order, so with several bad values the
  // earliest declared option is reported: `--meta-level x --color maybe` complains about
  // `--color`.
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
  // If reading the version throws, the static stays uninitialized and the next call tries again.
  static const std::string name = "Vorn Build Tool, version " + util::BuildInfo::vornVersion();
  return name;
}

const std::string& VornCliConfig::usageDoc() {
  static const std::string doc = "\nUsage: vorn [options] task [task-options] [+ task ...]\n";
  return doc;
}

const std::string& VornCliConfig::helpText() {
  // renderHelp() calls customName() and usageDoc() during this initialization, so neither may call
  // helpText(): re-entering a static's initialization is undefined behavior.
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
    // Options after the first task are not read: `-k foo --watch` sets keepGoing and leaves "foo"
    // and "--watch".
    if (taken == 0) break;
    // A step is 2 only when args[i + 1] exists, so `i` cannot pass the end and the range below is
    // valid, if perhaps empty.
    i += taken;
  }
  return configFrom(occ, {args.begin() + static_cast<std::ptrdiff_t>(i), args.end()});
}

}  // namespace vorn
