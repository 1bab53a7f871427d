// tmux on a socket of its own, for runs in a real terminal whose screen a test then reads.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vorn::testing {

class Tmux {
 public:
  // Keeps its configuration and command output in dir.
  explicit Tmux(const std::filesystem::path& dir);
  ~Tmux();  // kills the server and everything it runs
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // The tmux command's exit code (-1 after 20 s); its output in `out` when given.
  int run(std::vector<std::string> args, std::string* out = nullptr);
  // The visible text of the pane of session "e2e", one line per row.
  std::string capture();
  // How many lines the pane of session "e2e" holds in its scrollback.
  int historySize();

 private:
  std::string socket_;
  std::filesystem::path config_;
  std::filesystem::path dir_;
};

// s in single quotes for sh.
std::string shellQuote(const std::string& s);

}  // namespace vorn::testing
