// The stand-in daemon as a real JVM process, spoken to over a loopback socket with the
// launcher's own RPC client and exchange records, and its one-shot entry run as a child.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "daemon/Locks.hpp"
#include "exchange/DaemonRpc.hpp"
#include "platform/ProcessEnvironment.hpp"
#include "platform/ProcessHandle.hpp"
#include "platform/Subprocess.hpp"
#include "platform/TcpSocket.hpp"
#include "records/DaemonRpcClientToServer.hpp"
#include "records/DaemonRpcResults.hpp"
#include "records/DaemonRpcServerToClient.hpp"
#include "records/Initialize.hpp"
#include "rpc/VornRpcClient.hpp"
#include "support/FileText.hpp"
#include "support/TempDir.hpp"
#include "support/WaitUntil.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using namespace DaemonRpc;
using testing::readText;
using testing::TempDir;
using testing::waitUntil;

constexpr int64_t kStartMillis = 30000;  // a JVM start on a loaded machine
constexpr int64_t kExitMillis = 20000;
// In seconds, as it fills a timeval; the two limits above are milliseconds for waitUntil and
// waitFor.
constexpr time_t kReadSeconds = 30;

// The script words of one command line: "echo a ; exit 3" gives {"echo","a",";","exit","3"}.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::string word;
  // The added space ends the last word, so the loop needs no extra step after it. Runs of spaces
  // give no empty words, because a word is stored only when it has letters.
  for (char c : text + " ") {
    if (c != ' ') {
      word += c;
    } else if (!word.empty()) {
      out.push_back(word);
      word.clear();
    }
  }
  return out;
}

// The stand-in daemon for one daemon directory; stopped (its processId deleted) at the end.
class PeerDaemon {
 public:
  // Starts the process and returns at once. Call awaitListening before port, since the files it
  // reads are written by the child some time later.
  PeerDaemon(const fs::path& dir, bool useFileLocks, EnvMap env)
      : dir_(dir), flag_(useFileLocks ? "true" : "false") {
    // Creates dir as well as sandbox. Both must exist before the spawn: the child runs in sandbox,
    // and its output files are opened in dir.
    fs::create_directories(dir / "sandbox");
    platform::SpawnRequest job;
    job.argv = {VORN_JAVA,    "-cp",     VORN_PEER_CLASSPATH,    "vorn.daemon.VornDaemonMain",
                dir.string(), "regular", (dir / "out").string(), flag_};
    job.env = std::move(env);
    job.workingDir = dir / "sandbox";
    job.out = platform::Redirect::toFile(dir / "stdout");
    job.err = platform::Redirect::toFile(dir / "stderr");
    child_.emplace(platform::Subprocess::spawn(job));
  }
  // Deleting processId is the request to stop, and the process then has a limited time to leave by
  // itself before terminate is used. The error code overload keeps a file that is already gone, as
  // after a test that deleted it, from throwing out of the destructor.
  ~PeerDaemon() {
    std::error_code ec;
    fs::remove(dir_ / "processId", ec);
    if (!child_->waitFor(std::chrono::milliseconds(kExitMillis))) {
      child_->terminate(true);
      child_->wait();
    }
  }

  // Waits until processId names the child and socketPort is written; false at the deadline
  // or when the child ended first.
  bool awaitListening() {
    return waitUntil(
        [&] {
          // Comparing with the pid of the child rules out a processId left by some other process.
          // The port file must have text in it, because port hands it to std::stoi, which throws
          // on an empty string.
          return !child_->tryWait() &&
                 readText(dir_ / "processId") == std::to_string(child_->pid()) &&
                 !readText(dir_ / "socketPort").empty();
        },
        kStartMillis);
  }
  int port() const { return std::stoi(readText(dir_ / "socketPort")); }
  platform::Subprocess& process() { return *child_; }
  const fs::path& dir() const { return dir_; }
  const std::string& lockFlag() const { return flag_; }

 private:
  fs::path dir_;
  std::string flag_;
  std::optional<platform::Subprocess> child_;
};

// Answers the daemon's requests as a launcher would, from canned answers, and records them.
class CannedLauncher : public VornRpcChannel<ServerToClient> {
 public:
  std::vector<StdinResult> stdinAnswers;  // in turn; after the last, end of input
  TerminalDimsResult dims;
  int32_t subprocessExit = 0;
  std::vector<std::string> requests;
  std::optional<LauncherSubprocess::Config> lastConfig;

  Replies<ServerToClient> apply(const ServerToClient& input) override {
    // Noted before the answer is chosen, so polls that only get end of input are listed too.
    requests.push_back(toString(input));
    if (std::holds_alternative<PollStdin>(input)) {
      // The flag set to true marks the end of input. An empty answer without it, as one test
      // supplies, means only that nothing has arrived yet, and the daemon polls again.
      if (polls_ >= stdinAnswers.size()) return StdinResult{{}, true};
      return stdinAnswers[polls_++];
    }
    if (std::holds_alternative<GetTerminalDims>(input)) return dims;
    // Whatever is left must be a RunSubprocess; std::get throws std::bad_variant_access for
    // another kind, so a new request type needs its own branch above.
    lastConfig = std::get<RunSubprocess>(input).config;
    return SubprocessResult{subprocessExit};
  }

 private:
  std::size_t polls_ = 0;
};

// Writes log lines into the same vector as the console handlers of runCommand, which makes the
// order between log and console output testable. It keeps only a reference, so the vector must
// outlive the log.
class RecordingLog : public Logger::Actions {
 public:
  explicit RecordingLog(std::vector<std::string>& events) : events_(events) {}
  void error(std::string_view s) override { add("error", s); }
  void warn(std::string_view s) override { add("warn", s); }
  void info(std::string_view s) override { add("info", s); }
  void debug(std::string_view s) override {
    // The client's own diagnostics are not the daemon's.
    if (s.rfind("[RPC:", 0) != 0) add("debug", s);
  }
  void ticker(std::string_view s) override { add("ticker", s); }

 private:
  void add(const char* kind, std::string_view s) {
    events_.push_back(std::string(kind) + ":" + std::string(s));
  }
  std::vector<std::string>& events_;
};

// One command over one connection, as the launcher runs it.
struct Command {
  std::vector<std::string> args;
  EnvMap env;
  std::vector<std::pair<std::string, std::string>> properties;
};

struct Outcome {
  // Stays empty when the call ended in an exception that onError took.
  std::optional<RunCommandResult> result;
  std::vector<std::string> events;  // "stdout:Print(..)", "stderr:Flush", "warn:..", in order
  std::string stdoutText;           // the Print texts of Stdout joined
};

// Connects, sends Initialize and RunCommand and serves the daemon until its answer; an error
// of apply() is left to `onError` (the connection is closed either way).
Outcome runCommand(int port, const Command& command, std::shared_ptr<CannedLauncher> launcher,
                   const std::function<void(const std::exception&)>& onError = {}) {
  // Declared before the client because the log and both console handlers hold references into it.
  Outcome outcome;
  auto socket = platform::TcpSocket::connectLoopback(port);
  // A daemon that goes silent then makes a read fail after this time instead of hanging the test.
  // The option belongs to the underlying socket, so it also holds for the duplicated descriptors
  // made below.
  timeval tv{kReadSeconds, 0};
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // Each UniqueFd closes the descriptor it owns, so reader and writer get a duplicate of their own
  // and socket keeps the first.
  auto transport = std::make_unique<VornRpcWireTransport>("DaemonRpcClient",
                                                          platform::UniqueFd(::dup(socket.fd())),
                                                          platform::UniqueFd(::dup(socket.fd())));
  // Builds one handler per stream. The name is captured as a pointer, which is fine for the string
  // literals passed below, as they live for the whole program.
  auto console = [&outcome](const char* stream) {
    return [&outcome, stream](const RpcConsole::Message& m) {
      outcome.events.push_back(std::string(stream) + ":" + RpcConsole::toString(m));
      // Index 3 is the first letter in which the names differ: o in stdout, e in stderr. Only
      // stdout text is joined.
      if (auto* print = std::get_if<RpcConsole::Print>(&m); print && stream[3] == 'o') {
        outcome.stdoutText += print->s;
      }
    };
  };
  Initialize init{false,        ::getpid(),  "1.4.0-M2",         "", {},
                  command.args, command.env, command.properties, {}};
  auto client =
      Client::create(init, std::move(transport), std::make_shared<RecordingLog>(outcome.events),
                     console("stdout"), console("stderr"), launcher, Initialize::codec(),
                     clientToServerCodec(), serverToClientCodec());
  try {
    // Blocks until the daemon has answered; requests, console output and log lines that come in
    // before that go to the handlers given to create.
    outcome.result = client->apply(RunCommand{});
  } catch (const std::exception& e) {
    if (!onError) throw;
    onError(e);
  }
  client->close();
  return outcome;
}

// Gives each test its own daemon, directories and launcher answers, so state such as the retry
// count does not pass from one test to the next. Within a test, several runs share one process.
class PeerDaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnvMap env = platform::readProcessEnvironment();
    // The daemon gets the full environment of the test plus this root, which the request test
    // expects to see again as the working directory of a subprocess.
    env.set("VORN_WORKSPACE_ROOT", workspace_.str());
    daemon_ = std::make_unique<PeerDaemon>(dir_.path() / "vorn-daemon", false, env);
    // A fatal failure in SetUp keeps the test body from running, and the stderr of the child is
    // printed as the reason.
    ASSERT_TRUE(daemon_->awaitListening()) << readText(daemon_->dir() / "stderr");
  }
  // Stops the daemon while its directory still exists, since stopping works by deleting a file
  // there.
  void TearDown() override { daemon_.reset(); }

  Outcome run(const std::string& script, Command command = {}) {
    // Replaces whatever args the caller set; only env and properties of the passed command are
    // used.
    command.args = words(script);
    return runCommand(daemon_->port(), command, launcher_);
  }

  TempDir dir_{"vorn-peer"};
  TempDir workspace_{"vorn-peer-ws"};
  std::unique_ptr<PeerDaemon> daemon_;
  std::shared_ptr<CannedLauncher> launcher_ = std::make_shared<CannedLauncher>();
};

TEST_F(PeerDaemonTest, ConsoleAndLogLinesArriveInOrderAndExitStopsTheScript) {
  // The launcher's own options before the task list are not part of the script.
  auto outcome =
      run("--use-file-locks -j 4 -Da=b echo hi  there ; err oops ; partial ab ; flush ; "
          "log warn careful ; log ticker t ; exit 3 ; echo never");
  EXPECT_EQ(outcome.result, (RunCommandResult{3, ""}));
  // The double space between hi and there is lost in words, and echo joins its words with one. The
  // partial verb prints without a newline, and nothing follows exit.
  EXPECT_EQ(outcome.events, (std::vector<std::string>{"stdout:Print(hi there\n)",
                                                      "stderr:Print(oops\n)", "stdout:Print(ab)",
                                                      "stdout:Flush", "warn:careful", "ticker:t"}));
  // A further connection to the same daemon: the earlier exit 3 ended only that script, not the
  // process.
  EXPECT_EQ(run("echo").result, (RunCommandResult{0, ""}));
  EXPECT_EQ(run("main ; jvm").stdoutText, "main vorn.daemon.VornDaemonMain regular " +
                                              (daemon_->dir() / "out").string() + " false\n[]\n");
}

TEST_F(PeerDaemonTest, RequestsAreAskedOfTheLauncherAndTheirAnswersPrinted) {
  // Three answers serve four polls: two letters, then nothing yet, then a two-byte UTF-8 letter
  // with a newline, and at last the end of input. The printed text joins them into one line.
  launcher_->stdinAnswers = {StdinResult{{'a', 'b'}}, StdinResult{},
                             StdinResult{{0xC3, 0xA9, '\n'}}};
  launcher_->dims = TerminalDimsResult{80, std::nullopt};
  launcher_->subprocessExit = 5;
  Command command;
  // EMPTY and NOPE show that a variable set to an empty text is told apart from one that is not
  // set.
  command.env = EnvMap{{"HOME", "/home/u"}, {"EMPTY", ""}};
  // Given out of order on purpose of the check below, which expects them printed sorted by key.
  // The value x=y keeps its own equals sign.
  command.properties = {{"z.last", "1"}, {"a.first", "x=y"}};
  auto outcome = run(
      "stdin ; dims ; run tool --flag ; env HOME ; env EMPTY ; env NOPE ; props ; args", command);
  ASSERT_EQ(outcome.result, (RunCommandResult{0, ""}));
  EXPECT_EQ(outcome.stdoutText,
            "ab\u00e9\n"
            "dims 80 null\n"
            "run exit 5\n"
            "env HOME=/home/u\n"
            "env EMPTY=\n"
            "env NOPE unset\n"
            "a.first=x=y\nz.last=1\n"
            R"(["stdin",";","dims",";","run","tool","--flag",";","env","HOME",";","env","EMPTY",)"
            R"(";","env","NOPE",";","props",";","args"])"
            "\n");
  EXPECT_EQ(launcher_->requests,
            (std::vector<std::string>{"PollStdin()", "PollStdin()", "PollStdin()", "PollStdin()",
                                      "GetTerminalDims()",
                                      "RunSubprocess(Config(List(tool,--flag),Map()," +
                                          workspace_.str() + ",-1,false,true))"}));
}

TEST_F(PeerDaemonTest, FailuresCrossAsDataAndACrashLeavesTheDaemonServing) {
  const struct {
    const char* script;
    const char* clsName;
    const char* msg;
  } failures[] = {
      {"echo first ; fail it broke", "java.lang.RuntimeException", "it broke"},
      {"nope", "java.lang.IllegalArgumentException", "Unknown verb 'nope'"},
      {"exit x", "java.lang.IllegalArgumentException", "exit needs a number, got 'x'"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.script);
    std::optional<Result<>::Failure::ExceptionInfo> raised;
    // Goes to runCommand directly because run passes no onError, and the exception would then
    // leave the test.
    Command command{words(f.script), {}, {}};
    runCommand(daemon_->port(), command, launcher_, [&](const std::exception& e) {
      auto* serialized = dynamic_cast<const Result<>::SerializedException*>(&e);
      // A fatal check inside a lambda leaves only the lambda. In that case raised stays empty, and
      // the check after the call ends the test.
      ASSERT_NE(serialized, nullptr) << e.what();
      raised = serialized->info();
      EXPECT_FALSE(serialized->cause());
    });
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->clsName, f.clsName);
    EXPECT_EQ(raised->msg, f.msg);
    EXPECT_FALSE(raised->stack.empty());
  }

  // A crash sends no answer, so the client reports a lost connection under the name given to its
  // transport. Output printed before the crash must still have arrived.
  std::string crashError;
  auto crashed = runCommand(daemon_->port(), Command{words("echo before ; crash"), {}, {}},
                            launcher_, [&](const std::exception& e) { crashError = e.what(); });
  EXPECT_EQ(crashError, "Vorn daemon terminated unexpectedly. Connection DaemonRpcClient");
  EXPECT_EQ(crashed.stdoutText, "before\n");
  // The next connection is served by the same process.
  EXPECT_EQ(run("pid").stdoutText, "pid " + std::to_string(daemon_->process().pid()) + "\n");
}

TEST_F(PeerDaemonTest, BytesComeInPrintsOfTheGivenSize) {
  auto outcome = run("bytes 20000 ; bytes 5 2");
  // Fatal, because the lines below index into events. The first command gives three prints and the
  // second another three.
  ASSERT_EQ(outcome.events.size(), 6u);
  // With no size given, a print holds 8192 bytes: 8191 letters and a newline. So 20000 splits into
  // 8192, 8192 and 3616, and the last, being short, has no newline.
  std::string block(8191, 'x');
  block += '\n';
  EXPECT_EQ(outcome.events[0], "stdout:Print(" + block + ")");
  EXPECT_EQ(outcome.events[1], "stdout:Print(" + block + ")");
  EXPECT_EQ(outcome.events[2], "stdout:Print(" + std::string(20000 - 2 * 8192, 'x') + ")");
  // Five bytes in prints of two: a letter with a newline twice, then the single letter that is
  // left.
  EXPECT_EQ(
      std::vector<std::string>(outcome.events.begin() + 3, outcome.events.end()),
      (std::vector<std::string>{"stdout:Print(x\n)", "stdout:Print(x\n)", "stdout:Print(x)"}));
}

TEST_F(PeerDaemonTest, RetryAnswers101OnTheFirstRunsOfTheDirectory) {
  // The count is kept in a file of the daemon directory and so lasts across connections. Runs one
  // and two raise it and answer 101; runs three and four find it at 2, go on to the echo and leave
  // it as it is.
  std::vector<int32_t> codes;
  for (int i = 0; i < 4; ++i) {
    auto outcome = run("retry 2 ; echo went on");
    codes.push_back(outcome.result->exitCode);
  }
  EXPECT_EQ(codes, (std::vector<int32_t>{101, 101, 0, 0}));
  EXPECT_EQ(readText(daemon_->dir() / "peer-retry-count"), "2");
}

// Both lock kinds: the daemon holds daemonLock as the launcher's own lock code sees it, and
// gives it up when its processId is deleted or names another process.
TEST(PeerDaemonLifetimeTest, HoldsItsLockUntilProcessIdGoesOrChanges) {
  const struct {
    bool useFileLocks;
    bool deleteProcessId;  // else overwritten
  } cases[] = {{false, true}, {false, false}, {true, true}, {true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.useFileLocks ? "file locks" : "pid locks") +
                 (c.deleteProcessId ? ", processId deleted" : ", processId changed"));
    TempDir dir("vorn-peer-life");
    PeerDaemon daemon(dir.path(), c.useFileLocks, platform::readProcessEnvironment());
    ASSERT_TRUE(daemon.awaitListening()) << readText(dir / "stderr");
    Locks locks = Locks::forDirectory(dir.str(), c.useFileLocks);
    // A probe gives false while the daemon holds the lock and true once it is free.
    EXPECT_FALSE(locks.daemonLock().probe());
    if (!c.useFileLocks) {
      // Has to be read while the daemon still runs. The lock file holds pid and start time joined
      // by a colon.
      auto start = platform::processStartTime(daemon.process().pid());
      ASSERT_TRUE(start);
      EXPECT_EQ(readText(dir / "daemonLock"),
                std::to_string(daemon.process().pid()) + ":" + std::to_string(*start));
    }
    if (c.deleteProcessId) {
      fs::remove(dir / "processId");
    } else {
      // Process 1 is already running when the daemon is spawned, so this can never be the pid of
      // the daemon.
      testing::writeText(dir / "processId", "1");
    }
    // Exit code 0 shows that the daemon left by itself. The optional is empty if the time runs
    // out, which fails the comparison too.
    EXPECT_EQ(daemon.process().waitFor(std::chrono::milliseconds(kExitMillis)), 0);
    EXPECT_TRUE(locks.daemonLock().probe());
    if (!c.useFileLocks) {
      // Checked for pid locks only: here the lock is the file itself, so giving it up means
      // removing it.
      EXPECT_FALSE(fs::exists(dir / "daemonLock"));
    }
    locks.close();
  }
}

TEST(PeerDaemonLifetimeTest, DieOnStartWritesTheValueAndExitsBeforeTheLock) {
  TempDir dir("vorn-peer-die");
  EnvMap env = platform::readProcessEnvironment();
  env.set("VORN_PEER_DIE_ON_START", "told to die");
  PeerDaemon daemon(dir.path(), false, env);
  // There is no awaitListening here, as this process ends without writing processId. The longer
  // start limit applies because the wait includes the whole JVM start.
  EXPECT_EQ(daemon.process().waitFor(std::chrono::milliseconds(kStartMillis)), 1);
  EXPECT_EQ(readText(dir / "stderr"), "told to die\n");
  EXPECT_FALSE(fs::exists(dir / "daemonLock"));
  EXPECT_FALSE(fs::exists(dir / "processId"));
}

TEST(PeerNoDaemonTest, TheScriptActsOnTheProcessOwnStreams) {
  TempDir dir("vorn-peer-nodaemon");
  fs::path run = dir / "vorn-no-daemon/0000abcd";
  fs::path out = dir / "out";
  fs::create_directories(run / "sandbox");
  platform::SpawnRequest job;
  // The -D options stand before the class name, as java hands everything after it to the program.
  // The --no-daemon argument comes ahead of the script words and is not run as a verb.
  job.argv = {VORN_JAVA,    "-Dx.y=z",           "-Djava.awt.headless=true",
              "-cp",        VORN_PEER_CLASSPATH, "vorn.daemon.VornNoDaemonMain",
              run.string(), "regular",           out.string(),
              "false",      "--no-daemon"};
  for (const auto& w : words("echo hi ; err e ; main ; props ; dims ; retry 1 ; echo never"))
    job.argv.push_back(w);
  job.workingDir = run / "sandbox";
  job.out = platform::Redirect::toFile(dir / "stdout");
  job.err = platform::Redirect::toFile(dir / "stderr");
  auto child = platform::Subprocess::spawn(job);
  auto code = child.waitFor(std::chrono::milliseconds(kStartMillis));
  // On a timeout code is empty: the child is ended here, and the comparison with 101 then fails.
  if (!code) child.terminate(true);
  EXPECT_EQ(code, 101);
  // The retry verb ends the script with 101 on its first run, so the last echo leaves no text.
  // Both dims are null with the output going to files.
  EXPECT_EQ(readText(dir / "stdout"), "hi\nmain vorn.daemon.VornNoDaemonMain regular " +
                                          out.string() + " false\nx.y=z\ndims null null\n");
  EXPECT_EQ(readText(dir / "stderr"), "e\n");
  // Here the count is kept under out, while the daemon tests find it in the daemon directory
  // itself.
  EXPECT_EQ(readText(out / "peer-retry-count"), "1");
}

}  // namespace
}  // namespace vorn
