// Our locks and start times against a real Java runtime, which is what the daemon runs on.
#include <gtest/gtest.h>

#include <sstream>

#include "TestSupport.hpp"
#include "daemon/FileLock.hpp"
#include "daemon/PidLock.hpp"
#include "platform/ProcessHandle.hpp"

namespace vorn {
namespace {

using testing::readText;
using testing::TempDir;
using testing::waitUntil;

// Compiles LockPeer.java once for the suite, then runs it as a child process whose printed lines
// the tests read. A second java() in the same folder writes to the same java.out, so the first
// peer must have ended by then.
class JvmInteropTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::filesystem::exists("/usr/bin/java") || !std::filesystem::exists("/usr/bin/javac")) {
      return;
    }
    classes_ = new TempDir();
    platform::SpawnRequest job;
    job.argv = {"/usr/bin/javac", "-d", classes_->str(),
                std::string(VORN_SOURCE_DIR) + "/tests/daemon/java/LockPeer.java"};
    job.out = platform::Redirect::toFile(classes_->path() / "javac.out");
    job.err = platform::Redirect::toFile(classes_->path() / "javac.err");
    // A failed compile is only recorded here; SetUp turns it into a failure of each test and shows
    // what javac wrote.
    compiled_ = platform::Subprocess::spawn(job).wait() == 0;
  }
  static void TearDownTestSuite() {
    delete classes_;
    classes_ = nullptr;
  }
  void SetUp() override {
    // classes_ stays null when a Java tool is absent, which skips the test. Tools that are present
    // but do not compile the peer are a failure.
    if (!classes_) GTEST_SKIP() << "no Java runtime at /usr/bin/java and /usr/bin/javac";
    ASSERT_TRUE(compiled_) << readText(classes_->path() / "javac.err");
  }

  // Starts `java LockPeer args...` with its output in a file of `dir`.
  platform::Subprocess java(std::vector<std::string> args, const TempDir& dir) {
    platform::SpawnRequest job;
    job.argv = {"/usr/bin/java", "-Xshare:auto", "-cp", classes_->str(), "LockPeer"};
    job.argv.insert(job.argv.end(), args.begin(), args.end());
    job.out = platform::Redirect::toFile(dir.path() / "java.out");
    job.err = platform::Redirect::toFile(dir.path() / "java.err");
    return platform::Subprocess::spawn(job);
  }
  // The newline shows that the peer's first line is complete, so a test that waits for it never
  // reads half a line or probes before the lock is taken.
  static bool waitForLine(const TempDir& dir) {
    return waitUntil(
        [&] { return readText(dir.path() / "java.out").find('\n') != std::string::npos; }, 60000);
  }
  static void stop(platform::Subprocess& p) {
    // Ending the process is not enough: the probes that follow expect its lock to be gone, which
    // holds only once wait() has seen it end.
    p.terminate(true);
    p.wait();
  }

  static inline TempDir* classes_ = nullptr;
  static inline bool compiled_ = false;
};

TEST_F(JvmInteropTest, JavaFileChannelLockIsSeenByOurProbe) {
  TempDir dir;
  std::string path = dir.str() + "/daemonLock";
  auto peer = java({"hold", path}, dir);
  ASSERT_TRUE(waitForLine(dir)) << readText(dir.path() / "java.err");
  ASSERT_EQ(readText(dir.path() / "java.out"), "locked\n");
  FileLock lock(path);
  EXPECT_FALSE(lock.probe());
  EXPECT_FALSE(lock.tryLock()->isLocked());
  stop(peer);
  EXPECT_TRUE(lock.probe());
}

TEST_F(JvmInteropTest, OurLockIsSeenByJavaTryLock) {
  TempDir dir;
  std::string path = dir.str() + "/launcherLock";
  FileLock lock(path);
  {
    // `held` lives until the end of this block, so the first peer runs against a taken lock and
    // the second against a free one.
    auto held = lock.lock();
    auto peer = java({"try", path}, dir);
    EXPECT_EQ(peer.wait(), 0) << readText(dir.path() / "java.err");
    EXPECT_EQ(readText(dir.path() / "java.out"), "held\n");
  }
  auto peer = java({"try", path}, dir);
  EXPECT_EQ(peer.wait(), 0);
  EXPECT_EQ(readText(dir.path() / "java.out"), "free\n");
}

TEST_F(JvmInteropTest, StartTimeMatchesWhatJavaReportsForItself) {
  TempDir dir;
  auto peer = java({"starttime"}, dir);
  ASSERT_TRUE(waitForLine(dir)) << readText(dir.path() / "java.err");
  std::istringstream in(readText(dir.path() / "java.out"));
  int64_t pid = 0, start = 0;
  in >> pid >> start;
  // Checked first, so that the start time compared next is known to belong to the spawned process.
  EXPECT_EQ(pid, peer.pid());
  EXPECT_EQ(platform::processStartTime(pid), start);
  stop(peer);
}

TEST_F(JvmInteropTest, PidLockFileWrittenByJavaCountsAsHeld) {
  TempDir dir;
  std::string path = dir.str() + "/daemonLock";
  auto peer = java({"pidlock", path}, dir);
  ASSERT_TRUE(waitForLine(dir)) << readText(dir.path() / "java.err");
  PidLock lock(path);
  // Both refusals depend on the peer still running. After stop() the same path must count as free,
  // though nothing here released it.
  EXPECT_FALSE(lock.probe());
  EXPECT_FALSE(lock.tryLock()->isLocked());
  stop(peer);
  EXPECT_TRUE(lock.probe());
}

}  // namespace
}  // namespace vorn
