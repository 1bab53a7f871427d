/*
 * Checks how the terminal's width and height are found: first whether there is a console, then a
 * native query, then the tput program, and at last 78x24. The first tests pass plain functions to
 * the rules and record the calls. The later ones start a helper program, inside tmux, without a
 * console or on a pseudo-terminal without a size, and read the answers and the library state it
 * writes to a file. A fake tput on the search path logs its calls, so the tests can also tell
 * which queries were not made.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "TerminalTestSupport.hpp"
#include "platform/ProcessEnvironment.hpp"
#include "platform/UniqueFd.hpp"
#include "provision/VornProcessLauncherTerminalSize.hpp"
#include "shared/Error.hpp"
#include "support/FileText.hpp"
#include "support/TempDir.hpp"
#include "support/WaitUntil.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using DaemonRpc::TerminalDimsResult;
using testing::readText;
using testing::TempDir;
using VornProcessLauncher::TerminalQueries;

using Size = std::optional<std::pair<int32_t, int32_t>>;

// Each case swaps the queries for functions with a fixed result. The failing tput raises when
// called, but its text also goes into the call log first, so an unexpected call shows up even if
// the error is swallowed.
TEST(TerminalSizeTest, RulesOverTheQueries) {
  struct Case {
    std::string name;
    bool console;
    std::function<Size()> native;
    std::function<bool()> tputExists;
    std::function<int32_t(const std::string&)> tput;
    TerminalDimsResult expected;
    // The names asked for, in order, each followed by a blank.
    std::string tputCalls;
  };
  // An empty size is the normal "no answer" that leads on to tput, unlike a native query that
  // raises.
  auto none = [] { return Size{}; };
  auto yes = [] { return true; };
  auto failing = [](const std::string&) -> int32_t { throw RuntimeError("tput failed"); };
  // The two dimensions are asked for separately: if one fails it is absent, and the other keeps
  // its value. An error in the native query or in the search for tput leaves both absent, and
  // 78x24 is used only when tput is reported as not there.
  const Case cases[] = {
      {"no console",
       false,
       [] {
         return Size{{1, 2}};
       },
       yes,
       failing,
       {},
       ""},
      {"native size",
       true,
       [] {
         return Size{{120, 40}};
       },
       yes,
       failing,
       {120, 40},
       ""},
      {"no tput", true, none, [] { return false; }, failing, {78, 24}, ""},
      {"lines fails",
       true,
       none,
       yes,
       [](const std::string& name) -> int32_t {
         if (name == "lines") throw RuntimeError("tput failed");
         return 100;
       },
       {100, std::nullopt},
       "cols lines "},
      {"cols fails, lines still asked",
       true,
       none,
       yes,
       [](const std::string& name) -> int32_t {
         if (name == "cols") throw NumberFormatError("For input string: \"x\"");
         return 30;
       },
       {std::nullopt, 30},
       "cols lines "},
      {"native query raises",
       true,
       []() -> Size { throw RuntimeError("no library"); },
       yes,
       failing,
       {},
       ""},
      {"probe raises", true, none, []() -> bool { throw IoError("boom"); }, failing, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string calls;
    int nativeCalls = 0;
    TerminalQueries q{.console = c.console,
                      .nativeSize =
                          [&] {
                            ++nativeCalls;
                            return c.native();
                          },
                      .tputExists = c.tputExists,
                      .tputDim =
                          [&](const std::string& name) {
                            calls += name + " ";
                            return c.tput(name);
                          }};
    EXPECT_EQ(VornProcessLauncher::terminalDims(q), c.expected);
    EXPECT_EQ(calls, c.tputCalls);
    if (!c.console) {
      // Without a console the native query must not even be tried.
      EXPECT_EQ(nativeCalls, 0);
    }
  }
}

TEST(TerminalSizeTest, FatalErrorsPassThrough) {
  // std::bad_alloc is not one of the program's own errors. Those turn into absent values, but
  // running out of memory must reach the caller, from the native query, from tput and from the
  // probe alike.
  TerminalQueries q{.console = true,
                    .nativeSize = []() -> Size { throw std::bad_alloc(); },
                    .tputExists = [] { return true; },
                    .tputDim = [](const std::string&) { return 1; }};
  EXPECT_THROW(VornProcessLauncher::terminalDims(q), std::bad_alloc);
  q.nativeSize = [] { return Size{}; };
  q.tputDim = [](const std::string&) -> int32_t { throw std::bad_alloc(); };
  EXPECT_THROW(VornProcessLauncher::terminalDims(q), std::bad_alloc);
  EXPECT_THROW(
      VornProcessLauncher::probeTput([](const std::string&) -> int32_t { throw std::bad_alloc(); }),
      std::bad_alloc);
}

TEST(TerminalSizeTest, ProbeStopsAtTheFirstFailure) {
  std::string calls;
  EXPECT_FALSE(VornProcessLauncher::probeTput([&](const std::string& name) -> int32_t {
    calls += name + " ";
    throw RuntimeError("tput failed");
  }));
  // The probe asks for cols first and gives up there, so a broken tput is started once, not twice.
  EXPECT_EQ(calls, "cols ");
  calls.clear();
  EXPECT_TRUE(VornProcessLauncher::probeTput([&](const std::string& name) {
    calls += name + " ";
    return 5;
  }));
  EXPECT_EQ(calls, "cols lines ");
}

TEST(TerminalSizeTest, TputOutputIsTrimmedAndParsedStrictly) {
  struct Case {
    int exitCode;
    std::string output;
    std::optional<int32_t> value;
    std::string error;
  };
  // The exit code is checked before the text, so a good number with exit code 1 is still an error.
  // Outer blanks are trimmed but inner ones are not, which is why "80 24" fails. 2147483648 is one
  // more than an int32_t can hold.
  const Case cases[] = {
      {0, "100\n", 100, ""},
      {0, " \t42 \r\n", 42, ""},
      {0, "+7", 7, ""},
      {0, "-3\n", -3, ""},
      {1, "100\n", std::nullopt, "vorn::RuntimeError: tput failed"},
      {0, "abc\n", std::nullopt, "vorn::NumberFormatError: For input string: \"abc\""},
      {0, "", std::nullopt, "vorn::NumberFormatError: For input string: \"\""},
      {0, "80 24", std::nullopt, "vorn::NumberFormatError: For input string: \"80 24\""},
      {0, "2147483648", std::nullopt, "vorn::NumberFormatError: For input string: \"2147483648\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    try {
      EXPECT_EQ(VornProcessLauncher::tputNumber(c.exitCode, c.output), c.value);
      // Reached only if no error was raised, so a case that expects one fails here.
      EXPECT_EQ(c.error, "");
    } catch (const Error& e) {
      EXPECT_EQ(e.toString(), c.error);
    }
  }
}

// The JSON text that the helper writes for one answer, here with both values missing.
const std::string kAbsent = "{\"width\":null,\"height\":null}";
std::string dims(int w, int h) {
  return "{\"width\":" + std::to_string(w) + ",\"height\":" + std::to_string(h) + "}";
}

// A `tput` that logs each call and would answer 55x11.
void writeLoggingTput(const fs::path& dir) {
  // The answer 55x11 differs from the 120x40 of the tmux pane, so a result taken from tput could
  // not pass for the native one.
  testing::writeTput(dir, "echo \"$1\" >> " + (dir / "tput.log").string() +
                              "\ncase \"$1\" in cols) echo 55;; *) echo 11;; esac\n");
}

// A tmux server of its own (own socket name), killed when the object ends.
class TmuxServer {
 public:
  // The process id keeps test programs that run at the same time apart, and the counter does so
  // for several objects in one process.
  TmuxServer() : socket_("vorn-terminal-" + std::to_string(::getpid()) + "-" + next()) {
    testing::writeText(dir_ / "tmux.conf", "set -g status off\n");
  }
  // The exit code is ignored, because the server may already have ended with its last session. The
  // members, and with them the folder, are destroyed after this call.
  ~TmuxServer() { (void)tmux({"kill-server"}); }

  // Starts `command` in a detached session whose pane is cols x rows.
  void run(int cols, int rows, const std::string& command) {
    // The ASSERT leaves only this function, not the test that called it. The configuration file
    // matters on this call because it starts the server.
    ASSERT_EQ(tmux({"-f", (dir_ / "tmux.conf").string(), "new-session", "-d", "-x",
                    std::to_string(cols), "-y", std::to_string(rows), command}),
              0);
  }

 private:
  static std::string next() {
    static std::atomic<int> n{0};
    return std::to_string(n++);
  }
  int tmux(std::vector<std::string> args) {
    platform::SpawnRequest job;
    job.argv = {"tmux", "-L", socket_};
    job.argv.insert(job.argv.end(), args.begin(), args.end());
    EnvMap env = platform::readProcessEnvironment();
    // TMUX marks a process as running inside a session, and the tests may themselves be run from
    // one.
    env.erase("TMUX");
    job.env = env;
    job.in = job.out = job.err = platform::Redirect::null();
    auto child = platform::Subprocess::spawn(job);
    auto code = child.waitFor(testing::kHelperDeadline);
    // No exit code within the deadline: the child is ended and waited for, so that no process is
    // left over, and -1 makes the call count as failed.
    if (!code) {
      child.terminate(true);
      child.wait();
      return -1;
    }
    return *code;
  }

  TempDir dir_{"vorn-tmux"};
  std::string socket_;
};

// Waits, within the deadline, for a file that a program inside tmux writes.
std::string waitForFile(const fs::path& file) {
  if (!testing::waitUntil([&] { return fs::exists(file); }, 30000)) {
    ADD_FAILURE() << "no " << file << " within the deadline";
    return {};
  }
  return readText(file);
}

TEST(TerminalSizeTest, RealTerminalAnswersWithItsWindowSize) {
  struct Case {
    std::string helper;
    std::string loaded;  // the helper's loader lines
  };
  TempDir dir("vorn-dims");
  const std::string libDir = (dir / "cache/vorn/jline/3.29.0").string();
  // Both helpers must give the same size. The bare one does so with no library loaded, the other
  // after loading it from the cache folder.
  const Case cases[] = {
      {TERMINAL_HELPER,
       "initialized=1\nlibrary.jline.path=" + libDir + "\nlibrary.jline.name=libjlinenative.so\n"},
      {TERMINAL_HELPER_BARE, "initialized=0\nlibrary.jline.path=-\nlibrary.jline.name=-\n"},
  };
  writeLoggingTput(dir.path());
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.helper);
    TmuxServer tmux;  // a server ends with its last session, so each run has its own
    const fs::path out = dir / ("out" + std::to_string(i++));
    // The pane's program is started through a shell from this one string, with the folder of the
    // fake tput placed before the normal search path.
    tmux.run(120, 40,
             "env XDG_CACHE_HOME=" + (dir / "cache").string() + " PATH=" + dir.str() + ":" +
                 ::getenv("PATH") + " " + c.helper + " dims 2 " + out.string());
    EXPECT_EQ(waitForFile(out), dims(120, 40) + "\n" + dims(120, 40) + "\n" + c.loaded);
  }
  // No log means that tput was not even probed, in either run.
  EXPECT_FALSE(fs::exists(dir / "tput.log"));
}

TEST(TerminalSizeTest, WithoutAConsoleNothingIsMeasuredOrLoaded) {
  TempDir dir("vorn-dims");
  writeLoggingTput(dir.path());
  auto child =
      testing::startHelper(TERMINAL_HELPER, {"dims", "1", (dir / "out").string()},
                           testing::environmentWith({{"XDG_CACHE_HOME", (dir / "cache").string()},
                                                     {"PATH", dir.str() + ":" + ::getenv("PATH")}}),
                           dir.path());
  EXPECT_EQ(testing::waitForHelper(child, dir / "out"),
            kAbsent + "\ninitialized=0\nlibrary.jline.path=-\nlibrary.jline.name=-\n");
  EXPECT_FALSE(fs::exists(dir / "tput.log"));
  // The library is not unpacked either: looking for a console must come before any use of the
  // cache folder.
  EXPECT_FALSE(fs::exists(dir / "cache"));
}

// A pseudo-terminal that reports no window size (0x0, as a fresh one does), so the native
// query gives nothing and `tput` decides.
class SizelessTerminal {
 public:
  // O_NOCTTY keeps the terminal from becoming the test's controlling one, and O_CLOEXEC keeps the
  // master side out of the started helper.
  SizelessTerminal() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (!master_ || ::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0)
      throw std::runtime_error("no pseudo-terminal");
    // ptsname gives a pointer to storage that a later call may overwrite, so the name is copied.
    slave_ = ::ptsname(master_.get());
  }
  const std::string& slave() const { return slave_; }

 private:
  // Held open for the object's life: closing the master side would hang up the slave that the
  // helper uses.
  platform::UniqueFd master_;
  std::string slave_;
};

TEST(TerminalSizeTest, WithoutANativeSizeTputDecides) {
  struct Case {
    std::string name;
    std::string tput;  // script body; "" for no tput on the search path
    std::string answers;
    std::string calls;  // the log of tput calls
  };
  // Each helper run asks twice. A failed probe is remembered, so its log has one "cols". In the
  // "lines fails" case the probe sees both numbers and creates the marker file; each of the two
  // answers then asks for both again and lines fails, which makes three pairs in the log.
  const Case cases[] = {
      {"no tput", "", dims(78, 24) + "\n" + dims(78, 24) + "\n", ""},
      {"failing tput is probed once", "echo \"$1\" >> LOG\nexit 1\n",
       dims(78, 24) + "\n" + dims(78, 24) + "\n", "cols\n"},
      {"lines fails after the probe",
       "echo \"$1\" >> LOG\n"
       "case \"$1\" in cols) echo 100;; lines) [ -e DIR/probed ] && exit 1; : > DIR/probed;"
       " echo 40;; esac\n",
       "{\"width\":100,\"height\":null}\n{\"width\":100,\"height\":null}\n",
       "cols\nlines\ncols\nlines\ncols\nlines\n"},
      {"blanks around the numbers",
       "case \"$1\" in cols) printf ' 132 \\n';; *) printf '\\t50\\n';; esac\n",
       dims(132, 50) + "\n" + dims(132, 50) + "\n", ""},
      {"no number", "echo \"$1\" >> LOG\necho abc\n", dims(78, 24) + "\n" + dims(78, 24) + "\n",
       "cols\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("vorn-tput");
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    // Puts real paths in place of LOG and DIR. Each search starts again at the front, so the
    // inserted path must not contain the word it replaces.
    std::string script = c.tput;
    for (auto [from, to] : {std::pair<std::string, std::string>{"LOG", (dir / "tput.log").string()},
                            {"DIR", dir.str()}})
      for (size_t at; (at = script.find(from)) != std::string::npos;)
        script.replace(at, from.size(), to);
    if (!c.tput.empty()) testing::writeTput(bin, script);
    // Declared before the child, so the terminal is still open while the helper runs.
    SizelessTerminal terminal;
    // The search path holds only the test's own folder, so the system's tput cannot be found and
    // the scripts must get by with what the shell has built in.
    auto child =
        testing::startHelper(TERMINAL_HELPER, {"dims", "2", (dir / "out").string()},
                             testing::environmentWith({{"XDG_CACHE_HOME", (dir / "cache").string()},
                                                       {"PATH", bin.string()}}),
                             dir.path(), platform::Redirect::toFile(terminal.slave()));
    EXPECT_EQ(testing::waitForHelper(child, dir / "out"),
              c.answers + "initialized=1\nlibrary.jline.path=" +
                  (dir / "cache/vorn/jline/3.29.0").string() +
                  "\nlibrary.jline.name=libjlinenative.so\n");
    // Two of the cases write no log, so this counts on readText giving an empty text for a missing
    // file.
    EXPECT_EQ(readText(dir / "tput.log"), c.calls);
  }
}

}  // namespace
}  // namespace vorn
