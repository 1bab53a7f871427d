// The launcher in a real terminal: tmux on a socket of its own with a known pane size runs
// vorn, and the pane's text shows what reached the terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "Workspace.hpp"
#include "platform/Clock.hpp"
#include "platform/Subprocess.hpp"
#include "support/FileText.hpp"

namespace vorn::testing {
namespace {

namespace fs = std::filesystem;

// Runs tmux with its own socket; a failing command fails the test.
class Tmux {
 public:
  explicit Tmux(const fs::path& dir)
      : socket_("vorn-e2e-" + std::to_string(::getpid()) + "-" +
                std::to_string(platform::currentTimeMillis())),
        config_(dir / "tmux.conf"),
        dir_(dir) {
    writeText(config_, "set -g status off\n");
  }
  ~Tmux() { run({"kill-server"}); }

  // The tmux command's exit code; its output in `out` when given.
  int run(std::vector<std::string> args, std::string* out = nullptr) {
    platform::SpawnRequest job;
    job.argv = {"tmux", "-L", socket_, "-f", config_.string()};
    job.argv.insert(job.argv.end(), args.begin(), args.end());
    fs::path outFile = dir_ / "tmux.out";
    job.out = platform::Redirect::toFile(outFile);
    job.err = platform::Redirect::null();
    auto child = platform::Subprocess::spawn(job);
    auto code = child.waitFor(std::chrono::milliseconds(20000));
    if (!code) {
      child.terminate(true);
      child.wait();
      return -1;
    }
    if (out) *out = readText(outFile);
    return *code;
  }

  std::string capture() {
    std::string text;
    run({"capture-pane", "-p", "-t", "e2e"}, &text);
    return text;
  }

 private:
  std::string socket_;
  fs::path config_;
  fs::path dir_;
};

std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

TEST(TerminalTest, DimsAndRunReachTheTerminal) {
  Workspace ws;
  Tmux tmux(ws.root());
  // The pane's whole environment is the workspace's, as for every other run.
  std::string script = "cd " + shellQuote(ws.dir().string()) + " && env -i";
  for (const auto& [k, v] : ws.env) script += " " + shellQuote(k + "=" + v);
  script +=
      " TERM=xterm " + shellQuote(vornExecutable().string()) +
      " dims ';' run sh -c 'test -t 0 && test -t 1 && echo child-on-a-tty'; echo \"vorn-exit=$?\"";
  script += "; sleep 600\n";
  writeText(ws.root() / "pane.sh", script);
  ASSERT_EQ(tmux.run({"new-session", "-d", "-s", "e2e", "-x", "100", "-y", "30", "sh",
                      (ws.root() / "pane.sh").string()}),
            0);

  std::string screen;
  const int64_t end = platform::currentTimeMillis() + 60000;
  while (platform::currentTimeMillis() < end) {
    screen = tmux.capture();
    if (screen.find("vorn-exit=") != std::string::npos) break;
    platform::sleepMillis(50);
  }
  ASSERT_NE(screen.find("vorn-exit=0"), std::string::npos) << screen;
  EXPECT_NE(screen.find("dims 100 30"), std::string::npos) << screen;
  EXPECT_NE(screen.find("child-on-a-tty"), std::string::npos) << screen;
  EXPECT_NE(screen.find("run exit 0"), std::string::npos) << screen;
}

}  // namespace
}  // namespace vorn::testing
