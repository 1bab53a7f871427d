// Shared pieces of the daemon tests: deadlines and the helper program started as a real child.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.hpp"
#include "platform/Subprocess.hpp"
#include "support/FileText.hpp"
#include "support/TempDir.hpp"
#include "support/WaitUntil.hpp"

namespace vorn::testing {

inline std::string helperPath() { return VORN_DAEMON_HELPER; }

// A helper child that is terminated and reaped when the test ends.
class HelperChild {
 public:
  // Runs the helper with `args`; its stdout goes to `out` (a fresh file) and stderr to `err`.
  HelperChild(std::vector<std::string> args, const std::filesystem::path& out,
              const std::filesystem::path& err, const std::filesystem::path& cwd = {})
      : out_(out) {
    platform::SpawnRequest job;
    job.argv = {helperPath()};
    job.argv.insert(job.argv.end(), args.begin(), args.end());
    job.out = platform::Redirect::toFile(out);
    job.err = platform::Redirect::toFile(err);
    job.workingDir = cwd;
    child_.emplace(platform::Subprocess::spawn(job));
  }
  ~HelperChild() {
    child_->terminate(true);
    child_->wait();
  }
  platform::Subprocess& process() { return *child_; }
  // Waits (with a deadline) until its stdout holds `text`.
  bool waitForOutput(const std::string& text, int64_t millis = 20000) {
    return waitUntil([&] { return readText(out_).find(text) != std::string::npos; }, millis);
  }
  std::string output() const { return readText(out_); }

 private:
  std::filesystem::path out_;
  std::optional<platform::Subprocess> child_;
};

}  // namespace vorn::testing
