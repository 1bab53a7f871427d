/*
 * Drives a private tmux server by starting one tmux client process per command. The calls all go
 * through run, which names the same socket and configuration and sends the client's output to one
 * file in dir_, so they must not overlap. The two readers of the pane ask for a session named e2e,
 * which the caller has to create through run first.
 */
#include "Tmux.hpp"

#include <unistd.h>

#include "platform/Clock.hpp"
#include "platform/Subprocess.hpp"
#include "shared/DecimalText.hpp"
#include "support/FileText.hpp"

namespace vorn::testing {

namespace fs = std::filesystem;

Tmux::Tmux(const fs::path& dir)
    : socket_("vorn-e2e-" + std::to_string(::getpid()) + "-" +
              std::to_string(platform::currentTimeMillis())),
      config_(dir / "tmux.conf"),
      dir_(dir) {
  writeText(config_, "set -g status off\n");
}

Tmux::~Tmux() { run({"kill-server"}); }

int Tmux::run(std::vector<std::string> args, std::string* out) {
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
  // Copied whatever the exit code; after a timeout `out` keeps its old text, so capture returns an
  // empty string.
  if (out) *out = readText(outFile);
  return *code;
}

std::string Tmux::capture() {
  std::string text;
  run({"capture-pane", "-p", "-t", "e2e"}, &text);
  return text;
}

int Tmux::historySize() {
  std::string text;
  run({"display-message", "-p", "-t", "e2e", "#{history_size}"}, &text);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return static_cast<int>(DecimalText::parseInt64(text).value_or(-1));
}

std::string shellQuote(const std::string& s) {
  std::string q = "'";
  // A quote closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace vorn::testing
