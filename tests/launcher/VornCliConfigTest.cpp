/*
 * Checks how a command line turns into a VornCliConfig, working through the static parse and
 * helpText. Cases live in tables that pair an argument list with a check or an expected text, and
 * a loop runs each one under a trace naming its arguments. The rule behind most cases is that
 * options are read from the left until the first argument that is not an option; that argument and
 * all after it become leftoverArgs untouched. Failures are compared word for word, help text
 * included, and a final loop feeds random lists of awkward arguments to parse.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "launcher/BuildInfo.hpp"
#include "launcher/VornCliConfig.hpp"
#include "platform/SystemProperties.hpp"
#include "shared/BuildCtx.hpp"

namespace vorn {
namespace {

using Args = std::vector<std::string>;

// Records a test failure when parsing fails, but does not stop the test: the caller gets a default
// config and its own checks still run, so one bad table row does not hide the rows after it.
VornCliConfig parsed(const Args& args) {
  auto r = VornCliConfig::parse(args);
  if (!r.isSuccess()) {
    ADD_FAILURE() << "parse failed: " << r.failure()->error;
    return VornCliConfig{};
  }
  return r.get();
}

// The first line of a failure report: the problem, before the help text.
std::string problemOf(const Args& args) {
  auto r = VornCliConfig::parse(args);
  if (r.isSuccess()) return "<success>";
  const std::string& error = r.failure()->error;
  // Without a newline find gives npos, and substr then returns the whole text.
  return error.substr(0, error.find('\n'));
}

TEST(VornCliConfigTest, NoArgumentsGiveTheDefaults) {
  const VornCliConfig c = parsed({});
  VornCliConfig expected;
  // Home is the one field here that a default-constructed config does not match, as parse fills it
  // from user.home. The dereference needs that property to be set.
  expected.home = AbsolutePath(*SystemProperties::get("user.home"));
  EXPECT_EQ(c, expected);
  EXPECT_TRUE(c.watchViaFsNotify);
  EXPECT_TRUE(c.bspWatch);
  EXPECT_FALSE(c.ticker.has_value());
  EXPECT_FALSE(c.metaLevel.has_value());
  EXPECT_TRUE(c.leftoverArgs.empty());
  EXPECT_EQ(c.noDaemonEnabled(), 0);
}

// One row of the table: the arguments to parse and the expectations to run on the resulting
// config. A row is meant for input that parses, since check has no view of a failure.
struct ParseCase {
  Args args;
  std::function<void(const VornCliConfig&)> check;
};

// Options, their values and where the task list starts.
const ParseCase kParseCases[] = {
    {{"--no-daemon", "compile"},
     [](auto& c) {
       EXPECT_TRUE(c.noDaemon);
       EXPECT_EQ(c.leftoverArgs, Args{"compile"});
     }},
    {{"compile", "--no-daemon"},
     [](auto& c) {
       // The word compile starts the task list, so the known option after it belongs to the tasks
       // and leaves noDaemon unset.
       EXPECT_FALSE(c.noDaemon);
       EXPECT_EQ(c.leftoverArgs, (Args{"compile", "--no-daemon"}));
     }},
    {{"--noDaemon"}, [](auto& c) { EXPECT_TRUE(c.noDaemon); }},
    {{"--keepGoing", "--no-wait-for-build-lock", "--noWaitForBuildLock"},
     [](auto& c) {
       // Dashed and camel-case spellings set the same field, and repeating a flag is no error.
       EXPECT_TRUE(c.keepGoing);
       EXPECT_TRUE(c.noWaitForBuildLock);
     }},
    {{"--showVersion", "-v"},
     [](auto& c) {
       // The field name showVersion is not accepted for this option, whose long name is --version.
       // Being unknown, it starts the task list and takes the valid -v along with it.
       EXPECT_FALSE(c.showVersion);
       EXPECT_EQ(c.leftoverArgs, (Args{"--showVersion", "-v"}));
     }},
    {{"--ringBell"}, [](auto& c) { EXPECT_EQ(c.leftoverArgs, Args{"--ringBell"}); }},
    {{"-ik"},
     [](auto& c) {
       EXPECT_TRUE(c.interactive);
       EXPECT_TRUE(c.keepGoing);
     }},
    {{"-ix", "t"},
     [](auto& c) {
       // A group of short flags is taken whole or not at all: x is no option, so i is not applied
       // either and -ix becomes the first leftover.
       EXPECT_FALSE(c.interactive);
       EXPECT_EQ(c.leftoverArgs, (Args{"-ix", "t"}));
     }},
    {{"-j4"}, [](auto& c) { EXPECT_EQ(c.threadCountRaw, "4"); }},
    {{"-j=4"}, [](auto& c) { EXPECT_EQ(c.threadCountRaw, "4"); }},
    {{"-j", "4"}, [](auto& c) { EXPECT_EQ(c.threadCountRaw, "4"); }},
    {{"--jobs", "4"}, [](auto& c) { EXPECT_EQ(c.threadCountRaw, "4"); }},
    {{"--jobs=4"}, [](auto& c) { EXPECT_EQ(c.threadCountRaw, "4"); }},
    {{"-j==4"}, [](auto& c) { EXPECT_EQ(c.threadCountRaw, "=4"); }},
    {{"-kj", "2", "x"},
     [](auto& c) {
       // Only the last letter of this group takes a value, and it finds it in the next argument: k
       // is set, j gets 2, and x starts the task list.
       EXPECT_TRUE(c.keepGoing);
       EXPECT_EQ(c.threadCountRaw, "2");
       EXPECT_EQ(c.leftoverArgs, Args{"x"});
     }},
    {{"-jk"},
     [](auto& c) {
       // Once a letter takes a value, the rest of the group is that value, so k here is text for j
       // and not the flag.
       EXPECT_FALSE(c.keepGoing);
       EXPECT_EQ(c.threadCountRaw, "k");
     }},
    {{"--jobs", "--no-daemon"},
     [](auto& c) {
       // An option that needs a value takes the next argument whatever it looks like, even the
       // name of another option.
       EXPECT_EQ(c.threadCountRaw, "--no-daemon");
       EXPECT_FALSE(c.noDaemon);
       EXPECT_TRUE(c.leftoverArgs.empty());
     }},
    {{"--jobs", "1", "--jobs", "2"}, [](auto& c) { EXPECT_EQ(c.threadCountRaw, "2"); }},
    {{"--ticker", "false"}, [](auto& c) { EXPECT_EQ(c.ticker, false); }},
    {{"--ticker", "False"}, [](auto& c) { EXPECT_EQ(c.ticker, false); }},
    {{"--ticker", "FALSE"}, [](auto& c) { EXPECT_EQ(c.ticker, false); }},
    {{"--ticker=false"}, [](auto& c) { EXPECT_EQ(c.ticker, false); }},
    {{"--ticker", "TrUe"}, [](auto& c) { EXPECT_EQ(c.ticker, true); }},
    {{"--notify-watch", "false"}, [](auto& c) { EXPECT_FALSE(c.watchViaFsNotify); }},
    {{"--bsp-watch=false", "--enable-ticker", "true"},
     [](auto& c) {
       EXPECT_FALSE(c.bspWatch);
       EXPECT_EQ(c.enableTicker, true);
     }},
    {{"-Da=1", "-D", "b=2", "--define", "c=3", "--define=d=4", "-Da=5"},
     [](auto& c) {
       // Each definition adds to one map and a later key replaces an earlier one, so a ends as 5.
       // In --define=d=4 the first equals sign ends the option name and the second splits key from
       // value.
       EXPECT_EQ(c.extraSystemProperties, (std::map<std::string, std::string>{
                                              {"a", "5"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}));
     }},
    {{"-Dk=v=w", "-D=e="},
     [](auto& c) {
       // The key ends at the first equals sign, so k=v=w gives k the value v=w. After -D one
       // leading equals sign is dropped, which leaves e= and thus an empty value for e.
       EXPECT_EQ(c.extraSystemProperties,
                 (std::map<std::string, std::string>{{"k", "v=w"}, {"e", ""}}));
     }},
    {{"--import", "a:b:1", "--import=c:d:2"},
     [](auto& c) {
       // Imports pile up in the order given, unlike --jobs, where the last value wins.
       EXPECT_EQ(c.imports, (Args{"a:b:1", "c:d:2"}));
     }},
    {{"--meta-level", "-1"}, [](auto& c) { EXPECT_EQ(c.metaLevel, -1); }},
    {{"-L1"}, [](auto& c) { EXPECT_EQ(c.metaLevel, 1); }},
    {{"-L", "+7"}, [](auto& c) { EXPECT_EQ(c.metaLevel, 7); }},
    {{"--meta-level=-2147483648"}, [](auto& c) { EXPECT_EQ(c.metaLevel, INT32_MIN); }},
    {{"--no-daemon=true"},
     [](auto& c) {
       // A flag takes no value, so the joined form does not count as the option and starts the
       // task list.
       EXPECT_FALSE(c.noDaemon);
       EXPECT_EQ(c.leftoverArgs, Args{"--no-daemon=true"});
     }},
    {{"--unknown=1", "--no-daemon"},
     [](auto& c) {
       EXPECT_EQ(c.leftoverArgs, (Args{"--unknown=1", "--no-daemon"}));
     }},
    {{"--bsp", "--no-daemon"},
     [](auto& c) {
       EXPECT_TRUE(c.bsp);
       EXPECT_TRUE(c.noDaemon);
     }},
    {{"--help", "--version"},
     [](auto& c) {
       // Asking for help does not end the reading: options after it are still applied.
       EXPECT_TRUE(c.help);
       EXPECT_TRUE(c.showVersion);
       EXPECT_TRUE(c.leftoverArgs.empty());
     }},
    {{"--no-daemon", "--no-daemon"}, [](auto& c) { EXPECT_EQ(c.noDaemonEnabled(), 1); }},
    {{"-"}, [](auto& c) { EXPECT_EQ(c.leftoverArgs, Args{"-"}); }},
    {{"--", "--no-daemon"},
     [](auto& c) {
       // A bare double dash is not swallowed as a separator. It starts the task list and stays in
       // it as its first entry.
       EXPECT_FALSE(c.noDaemon);
       EXPECT_EQ(c.leftoverArgs, (Args{"--", "--no-daemon"}));
     }},
    {{"---"}, [](auto& c) { EXPECT_EQ(c.leftoverArgs, Args{"---"}); }},
    {{"---no-daemon"}, [](auto& c) { EXPECT_EQ(c.leftoverArgs, Args{"---no-daemon"}); }},
    {{"--use-file-locks", "--bsp-install", "--disable-callgraph"},
     [](auto& c) {
       EXPECT_TRUE(c.useFileLocks);
       EXPECT_TRUE(c.bspInstall);
       EXPECT_TRUE(c.disableCallgraph);
     }},
    {{"--disableCallgraph"},
     [](auto& c) { EXPECT_EQ(c.leftoverArgs, Args{"--disableCallgraph"}); }},
    {{"--home", "/abs/dir"}, [](auto& c) { EXPECT_EQ(c.home, AbsolutePath("/abs/dir")); }},
    {{"--home", "rel/dir"},
     [](auto& c) { EXPECT_EQ(c.home, BuildCtx::workspaceRoot() / "rel/dir"); }},
};

TEST(VornCliConfigTest, ReadsOptionsUntilTheFirstTask) {
  for (const auto& c : kParseCases) {
    std::string trace;
    // The brackets keep argument borders visible: -j 4 shows as [-j][4], while -j4 shows as [-j4].
    for (const auto& a : c.args) trace += "[" + a + "]";
    SCOPED_TRACE(trace);
    c.check(parsed(c.args));
  }
}

TEST(VornCliConfigTest, EveryDeclaredNameIsAnOption) {
  // Each option by its long name, by its field name where that is accepted, and by its short
  // name; none of them may start the task list.
  const std::vector<Args> cases = {
      {"--no-daemon"},
      {"--noDaemon"},
      {"--version"},
      {"-v"},
      {"--bell"},
      {"-b"},
      {"--ticker", "true"},
      {"--debug"},
      {"-d"},
      {"--keep-going"},
      {"--keepGoing"},
      {"-k"},
      {"--define", "a=b"},
      {"-D", "a=b"},
      {"--jobs", "1"},
      {"-j", "1"},
      {"--import", "x"},
      {"--interactive"},
      {"-i"},
      {"--help"},
      {"--help-advanced"},
      {"--helpAdvanced"},
      {"--watch"},
      {"-w"},
      {"--notify-watch", "true"},
      {"--color", "false"},
      {"--meta-level", "0"},
      {"--metaLevel", "0"},
      {"-L", "0"},
      {"--allow-positional"},
      {"--allowPositional"},
      {"--bsp"},
      {"--bsp-install"},
      {"--bspInstall"},
      {"--bsp-watch", "true"},
      {"--bspWatch", "true"},
      {"--no-build-lock"},
      {"--noBuildLock"},
      {"--no-wait-for-build-lock"},
      {"--offline"},
      {"--no-filesystem-checker"},
      {"--noFilesystemChecker"},
      {"--use-file-locks"},
      {"--useFileLocks"},
      {"--tab-complete"},
      {"--tabComplete"},
      {"--home", "/h"},
      {"-h", "/h"},
      {"--no-server"},
      {"--noServer"},
      {"--silent"},
      {"-s"},
      {"--disable-callgraph"},
      {"--disable-prompt"},
      {"--disablePrompt"},
      {"--enable-ticker", "true"},
      {"--enableTicker", "true"},
      {"--disable-ticker"},
      {"--disableTicker"},
      {"--replay-logs"},
      {"--replayLogs"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front());
    // An empty leftover list shows that the name was known and that its value, if any, was
    // consumed with it. Which field was set is not looked at here.
    EXPECT_TRUE(parsed(args).leftoverArgs.empty());
  }
  // Near misses must parse without failure and come back as the first task. A long name needs an
  // equals sign or a separate argument before its value, so --jobs4 is unknown, and names are
  // case-sensitive even though true and false are not.
  for (const char* notAnOption : {"--leftover-args", "--leftoverArgs", "--debugLog", "--jobs4",
                                  "--threadCountRaw=1", "--imports=x", "-x", "--HELP"}) {
    SCOPED_TRACE(notAnOption);
    EXPECT_EQ(parsed({notAnOption}).leftoverArgs, Args{notAnOption});
  }
}

TEST(VornCliConfigTest, NoDaemonEnabledCountsTheThreeFlags) {
  // The count rises by one for each of interactive, noServer and noDaemon that is set. The
  // spelling used makes no difference, so -i and --interactive both give 1.
  const std::pair<Args, int> cases[] = {
      {{"-i"}, 1},
      {{"--interactive"}, 1},
      {{"--no-server"}, 1},
      {{"--no-daemon"}, 1},
      {{"-i", "--no-server", "--no-daemon"}, 3},
  };
  for (const auto& [args, expected] : cases) {
    SCOPED_TRACE(args.front());
    EXPECT_EQ(parsed(args).noDaemonEnabled(), expected);
  }
}

TEST(VornCliConfigTest, FailuresNameTheProblemAndCarryTheHelpText) {
  // A missing value is reported under the name as typed, with the long name added for a short one,
  // and for -kL only the letter L is named. A bad value is reported under the long name even if
  // the short one was typed. The number 2147483648 is one above the 32-bit maximum, while
  // -2147483648 is accepted in the table above.
  const std::pair<Args, std::string> cases[] = {
      {{"--jobs"}, "Missing value for option --jobs"},
      {{"-j"}, "Missing value for option -j (--jobs)"},
      {{"-kL"}, "Missing value for option -L (--meta-level)"},
      {{"--ticker", "yes"}, "Invalid value for option --ticker: \"yes\" is not true or false"},
      {{"--notify-watch", "compile"},
       "Invalid value for option --notify-watch: \"compile\" is not true or false"},
      {{"-D", "novalue"},
       "Invalid value for option --define: \"novalue\" is not of the form key=value"},
      {{"--meta-level", "x"},
       "Invalid value for option --meta-level: \"x\" is not a 32-bit decimal integer"},
      {{"--meta-level", "2147483648"},
       "Invalid value for option --meta-level: \"2147483648\" is not a 32-bit decimal integer"},
      {{"-L", "1.5"},
       "Invalid value for option --meta-level: \"1.5\" is not a 32-bit decimal integer"},
      {{"-L", "+-1"},
       "Invalid value for option --meta-level: \"+-1\" is not a 32-bit decimal integer"},
  };
  for (const auto& [args, problem] : cases) {
    SCOPED_TRACE(problem);
    EXPECT_EQ(problemOf(args), problem);
    auto r = VornCliConfig::parse(args);
    ASSERT_TRUE(r.isFailure());
    // The whole text is compared, so the help must follow the problem after exactly one newline.
    EXPECT_EQ(r.failure()->error, problem + "\n" + VornCliConfig::helpText());
  }
}

TEST(VornCliConfigTest, HelpTextListsVisibleOptionsSortedWithin100Columns) {
  const std::string& help = VornCliConfig::helpText();
  const std::string head = "Vorn Build Tool, version " + util::BuildInfo::vornVersion() +
                           "\n\nUsage: vorn [options] task [task-options] [+ task ...]\n\n";
  EXPECT_EQ(help.substr(0, head.size()), head);
  std::vector<std::string> labels;
  size_t pos = 0;
  while (pos < help.size()) {
    size_t end = help.find('\n', pos);
    const std::string line = help.substr(pos, end - pos);
    EXPECT_LE(line.size(), 100u) << line;
    // Option labels are indented by two spaces and their descriptions by four or more, so only
    // lines with two or three leading spaces are kept, without the first two.
    if (line.rfind("  ", 0) == 0 && line.rfind("    ", 0) != 0) labels.push_back(line.substr(2));
    pos = end + 1;
  }
  // The order follows the long name without its dashes and ignores the short name, which is why -j
  // --jobs stands after --import and the task entry falls between --replay-logs and --ticker.
  const std::vector<std::string> expected = {
      "--color <bool>", "-D --define <k=v>", "--help",          "--help-advanced",
      "--import <str>", "-j --jobs <str>",   "-k --keep-going", "-L --meta-level <int>",
      "--no-daemon",    "--replay-logs",     "task <str>...",   "--ticker <bool>",
      "-v --version",   "-w --watch",
  };
  EXPECT_EQ(labels, expected);
  EXPECT_NE(help.find("    Replay logs for cached tasks.\n"), std::string::npos);
  // This one search also covers --bsp-install and --bsp-watch, which contain the same text.
  EXPECT_EQ(help.find("--bsp"), std::string::npos);
}

TEST(VornCliConfigTest, HostileArgumentListsNeverThrow) {
  // With a fixed seed the same lists are built on each run, so the round number in the trace is
  // enough to reproduce a failure.
  std::mt19937 rng(12345);
  // The explicit length of 3 keeps the NUL byte inside its string, where a plain literal would end
  // after the a. The other odd pieces are bytes that are not valid UTF-8 and very long names and
  // flag groups.
  const std::vector<std::string> pieces = {"-",
                                           "--",
                                           "-j",
                                           "--jobs",
                                           "=",
                                           "-D",
                                           "--define=",
                                           "-L",
                                           "--meta-level",
                                           "x",
                                           "-ikj",
                                           "--ticker",
                                           "true",
                                           "--home",
                                           std::string("a\0b", 3),
                                           "\xff\xfe",
                                           "-\xc3\xa9",
                                           std::string(100000, '-'),
                                           "--" + std::string(100000, 'a'),
                                           "-" + std::string(5000, 'k')};
  for (int round = 0; round < 2000; ++round) {
    Args args;
    // Gives zero to five arguments, so the empty list is tried too.
    const int n = static_cast<int>(rng() % 6);
    for (int k = 0; k < n; ++k) args.push_back(pieces[rng() % pieces.size()]);
    SCOPED_TRACE(round);
    auto r = VornCliConfig::parse(args);
    if (r.isSuccess()) {
      const auto& left = r.get().leftoverArgs;
      EXPECT_LE(left.size(), args.size());
      // Comparing from the back checks that the leftovers are an unchanged tail of the input. For
      // example -j x -- leaves only the double dash, because x is the value of -j.
      EXPECT_TRUE(std::equal(left.rbegin(), left.rend(), args.rbegin()));
    } else {
      EXPECT_FALSE(r.failure()->error.empty());
    }
  }
}

}  // namespace
}  // namespace vorn
