// The fixture of the launch-or-connect tests: a daemon directory in a temporary folder, the
// helper program started as the daemon, and the launch's log kept for the test to read. Each
// test runs with PID locks and with file locks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "daemon/ServerLauncher.hpp"
#include "platform/ProcessHandle.hpp"
#include "shared/Error.hpp"

namespace vorn::ServerLauncher {

// The helpers every launch-or-connect test uses.
using testing::helperPath;
using testing::readText;
using testing::waitUntil;
using testing::writeText;

// The settings a launch is made with unless a test says otherwise.
inline const DaemonConfig kConfig{"1.4.0", "/opt/jdk", {"-Xss4m"}, {"central"}};

class ServerLauncherTest : public ::testing::TestWithParam<bool> {
 protected:
  bool useFileLocks() const { return GetParam(); }
  AbsolutePath dir() const { return AbsolutePath(tmp_.path()); }

  ~ServerLauncherTest() override {
    // Ask running stand-ins to exit, then reap (or kill) every child of this test.
    std::filesystem::remove(tmp_.path() / "processId");
    for (auto& c : children_) {
      waitUntil([&] { return c.tryWait().has_value(); }, 10000);
      c.terminate(true);
      c.wait();
    }
  }

  // A start function that runs the helper with `args` the way the launcher runs a daemon.
  StartFn starter(std::vector<std::string> args) {
    return [this, args]() -> LaunchedServer {
      ++starts_;
      children_.push_back(spawn(args));
      return LaunchedServer::OsProcess{children_.back().handle()};
    };
  }
  StartFn daemonStarter(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"daemon", tmp_.str(), useFileLocks() ? "true" : "false"};
    args.insert(args.end(), extra.begin(), extra.end());
    return starter(args);
  }
  platform::Subprocess spawn(std::vector<std::string> args) {
    platform::SpawnRequest job;
    job.argv = {helperPath()};
    job.argv.insert(job.argv.end(), args.begin(), args.end());
    job.workingDir = tmp_.path();
    job.out = platform::Redirect::toFile(tmp_.path() / "stdout");
    job.err = platform::Redirect::toFile(tmp_.path() / "stderr");
    return platform::Subprocess::spawn(job);
  }

  Launched launch(const StartFn& start, const DaemonConfig& config = kConfig,
                  bool openSocket = true, int32_t limit = 10000,
                  int64_t oldDaemonWait = kOldDaemonExitWaitMillis) {
    Locks locks = Locks::forDirectory(tmp_.str(), useFileLocks());
    launcherLockText_ = locks.launcherLock().toString();
    daemonLockText_ = locks.daemonLock().toString();
    log_.clear();
    logTimes_.clear();
    auto died = [](const ServerLaunchResult::ServerDied& d) {
      throw VornException("Server died during startup: " + d.toString());
    };
    auto log = [this](const std::string& line) {
      log_.push_back(line);
      logTimes_.push_back(platform::currentTimeMillis());
    };
    auto launched = launchOrConnectToServer(locks, dir(), limit, start, died, log, openSocket,
                                            config, oldDaemonWait);
    // Every way out gives the launcher lock back.
    EXPECT_TRUE(locks.launcherLock().probe());
    return launched;
  }

  static std::string greeting(Launched& l) {
    char buf[64] = {};
    size_t n = l.socket->read(buf, sizeof buf - 1);
    std::string s(buf, n);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  size_t countLog(const std::string& line) const {
    return static_cast<size_t>(std::count(log_.begin(), log_.end(), line));
  }
  // The lines that stand for repeats of `line`: "<line> (repeated N times)".
  size_t countRepeats(const std::string& line) const {
    return static_cast<size_t>(std::count_if(log_.begin(), log_.end(), [&](const std::string& l) {
      return l.rfind(line + " (repeated ", 0) == 0;
    }));
  }
  std::vector<std::string> logHead(size_t n) const {
    return {log_.begin(), log_.begin() + static_cast<long>(std::min(n, log_.size()))};
  }
  // The last `n` lines, leaving out the repeat counts written on the way out (a loaded machine
  // can make a status attempt repeat before the daemon has written its files).
  std::vector<std::string> logTail(size_t n) const {
    std::vector<std::string> lines;
    for (const auto& l : log_) {
      if (l.find(" (repeated ") == std::string::npos) lines.push_back(l);
    }
    return {lines.end() - static_cast<long>(std::min(n, lines.size())), lines.end()};
  }

  testing::TempDir tmp_;
  std::deque<platform::Subprocess> children_;
  std::vector<std::string> log_;
  std::vector<int64_t> logTimes_;
  std::string launcherLockText_, daemonLockText_;
  int starts_ = 0;
};

}  // namespace vorn::ServerLauncher
