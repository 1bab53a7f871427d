// The launcher in a real terminal: tmux on a socket of its own with a known pane size runs
// vorn, and the pane's text shows what reached the terminal.
#include <gtest/gtest.h>

#include <filesystem>

#include "Tmux.hpp"
#include "Workspace.hpp"
#include "platform/Clock.hpp"
#include "support/FileText.hpp"

namespace vorn::testing {
namespace {

namespace fs = std::filesystem;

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
