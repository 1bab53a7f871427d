// The download progress in a real terminal: tmux runs a cold vorn against a loopback server
// that holds back one answer, so the display stays up while the pane is resized; afterwards
// the screen holds only the run's output and the scrollback none of the frames.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "Tmux.hpp"
#include "Workspace.hpp"
#include "platform/Clock.hpp"
#include "support/FileText.hpp"
#include "support/LoopbackHttpServer.hpp"

namespace vorn::testing {
namespace {

namespace fs = std::filesystem;

// The pane's screen once `until` holds, or at the deadline.
std::string screenWhen(Tmux& tmux, const std::function<bool(const std::string&)>& until) {
  std::string screen;
  const int64_t end = platform::currentTimeMillis() + 60000;
  while (platform::currentTimeMillis() < end) {
    screen = tmux.capture();
    if (until(screen)) break;
    platform::sleepMillis(20);
  }
  return screen;
}

std::vector<std::string> nonEmptyLines(const std::string& screen) {
  std::vector<std::string> out;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);)
    if (line.find_first_not_of(' ') != std::string::npos) out.push_back(line);
  return out;
}

// The fixture repository's path of the stand-in daemon's jar, as the server serves it.
std::string daemonJarPath(const fs::path& repo) {
  for (const auto& e : fs::recursive_directory_iterator(repo / "com" / "tavoris"))
    if (e.path().extension() == ".jar") return "/" + e.path().lexically_relative(repo).string();
  return "";
}

// The display starts on the pane's top row (where erasing "the rest of the screen" erases all
// of it, which tmux keeps in the scrollback) and the pane is made narrower mid-download.
TEST(ProgressDisplayTest, StaysInPlaceOnTheTopRowAndThroughAResize) {
  Workspace ws;
  const fs::path repo = VORN_BINARY_DIR "/fixture-repo";
  LoopbackHttpServer server(repo);
  const std::string jar = daemonJarPath(repo);
  ASSERT_FALSE(jar.empty());
  server.hold(jar);
  ws.repositories(server.url());
  Tmux tmux(ws.root());
  std::string script = "cd " + shellQuote(ws.dir().string()) + " && env -i";
  for (const auto& [k, v] : ws.env) script += " " + shellQuote(k + "=" + v);
  script += " TERM=xterm " + shellQuote(vornExecutable().string()) +
            " echo hi; echo \"vorn-exit=$?\"; sleep 600\n";
  writeText(ws.root() / "pane.sh", script);
  ASSERT_EQ(tmux.run({"new-session", "-d", "-s", "e2e", "-x", "100", "-y", "20", "sh",
                      (ws.root() / "pane.sh").string()}),
            0);

  // The held jar alone is left running (the others finish).
  const std::string url = server.url() + jar;
  const std::vector<std::string> wide = {url.size() <= 100 ? url : url.substr(0, 99) + "\u2026",
                                         "         [          ] 0B (0B / s)"};
  std::string screen =
      screenWhen(tmux, [&](const std::string& s) { return nonEmptyLines(s) == wide; });
  ASSERT_EQ(nonEmptyLines(screen), wide) << screen;

  ASSERT_EQ(tmux.run({"resize-window", "-t", "e2e", "-x", "40"}), 0);
  const std::string cut = url.substr(0, 39) + "\u2026";
  screen = screenWhen(tmux, [&](const std::string& s) {
    auto lines = nonEmptyLines(s);
    return lines.size() == 2 && lines[0] == cut;
  });
  EXPECT_EQ(nonEmptyLines(screen),
            (std::vector<std::string>{cut, "         [          ] 0B (0B / s)"}))
      << screen;

  server.release();
  screen = screenWhen(
      tmux, [](const std::string& s) { return s.find("vorn-exit=") != std::string::npos; });
  EXPECT_EQ(nonEmptyLines(screen), (std::vector<std::string>{"hi", "vorn-exit=0"})) << screen;
  // The frames drew over each other: at most what the narrower pane reflowed on the resize.
  EXPECT_LE(tmux.historySize(), 4);
}

}  // namespace
}  // namespace vorn::testing
