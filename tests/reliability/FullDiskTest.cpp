// An output directory on a full file system: a clear message, and no cache file half written.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "Workspace.hpp"
#include "support/FileText.hpp"

namespace vorn::testing {
namespace {

namespace fs = std::filesystem;

// A small tmpfs mounted for the test's life (needs the right to mount: root in CI).
class SmallTmpfs {
 public:
  explicit SmallTmpfs(const fs::path& at) : at_(at) {
    fs::create_directories(at);
    if (::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") != 0) {
      error_ = std::strerror(errno);
    }
  }
  ~SmallTmpfs() {
    if (error_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  const std::string& error() const { return error_; }

 private:
  fs::path at_;
  std::string error_;
};

// Fills the file system holding `dir` to its last byte.
void fill(const fs::path& dir) {
  std::ofstream out(dir / "filler", std::ios::binary);
  const std::string block(4096, 'f');
  while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
  }
  out.close();
  std::ofstream tail(dir / "filler-tail", std::ios::binary);
  while (tail.put('f')) tail.flush();
}

TEST(FullDiskTest, AFullOutputDirectoryGivesAClearMessageAndNoHalfFile) {
  Workspace ws;
  const fs::path mountPoint = ws.root() / "small";
  SmallTmpfs tmpfs(mountPoint);
  if (!tmpfs.error().empty()) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << tmpfs.error()
                 << "): the full-disk case needs the right to mount";
  }
  const fs::path outDir = mountPoint / "out";
  ws.env.set("VORN_OUTPUT_DIR", outDir.string());
  ws.alsoStop(outDir / "vorn-daemon");
  fs::create_directories(outDir);
  fill(mountPoint);

  VornRunResult full = ws.run({"echo", "full"}, std::nullopt, std::chrono::milliseconds(30000));
  EXPECT_FALSE(full.timedOut) << full.describe();
  EXPECT_EQ(full.exitCode, 1) << full.describe();
  EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.describe();
  const fs::path cacheFile = outDir / "vorn-daemon" / "cache" / "vorn-daemon-classpath";
  if (fs::exists(cacheFile)) {
    std::string text = readText(cacheFile);
    EXPECT_TRUE(text.starts_with("[") && text.ends_with("]")) << text;
  }
  for (const auto& e : fs::recursive_directory_iterator(outDir)) {
    if (e.is_regular_file() && e.path().parent_path().filename() == "cache") {
      EXPECT_EQ(e.path().filename(), "vorn-daemon-classpath") << "left behind: " << e.path();
    }
  }

  // Room again: the next run works without help.
  fs::remove(mountPoint / "filler");
  fs::remove(mountPoint / "filler-tail");
  VornRunResult next = ws.run({"echo", "room"});
  EXPECT_EQ(next.exitCode, 0) << next.describe();
  EXPECT_EQ(next.out, "room\n");
}

}  // namespace
}  // namespace vorn::testing
