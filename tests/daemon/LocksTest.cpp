#include <gtest/gtest.h>

#include <functional>

#include "TestSupport.hpp"
#include "daemon/FileLock.hpp"
#include "daemon/Locks.hpp"
#include "daemon/PidLock.hpp"
#include "platform/ProcessHandle.hpp"
#include "shared/Error.hpp"

namespace vorn {
namespace {

using testing::readText;
using testing::TempDir;
using testing::writeText;

// The text a PidLock of this process writes: id, colon, start time, with no line end. Tests use it
// to pose as a live holder.
std::string ownContent() {
  return std::to_string(platform::currentPid()) + ":" +
         std::to_string(*platform::processStartTime(platform::currentPid()));
}

TEST(PidLockTest, ReadsLockFileText) {
  struct Case {
    std::string text;
    std::optional<PidLock::LockInfo> info;
  };
  // Space around the whole text is dropped and fields after the second are ignored, but the first
  // two must both be numbers. "12::345" fails because its second field is empty, not because there
  // are three.
  const Case cases[] = {
      {"12:345", PidLock::LockInfo{12, 345}},
      {"  12:345\n", PidLock::LockInfo{12, 345}},
      {"12:345:junk", PidLock::LockInfo{12, 345}},
      {"12:345::", PidLock::LockInfo{12, 345}},
      {"-12:+345", PidLock::LockInfo{-12, 345}},
      {"12", std::nullopt},
      {"", std::nullopt},
      {"12::345", std::nullopt},
      {"12 :345", std::nullopt},
      {":345", std::nullopt},
      {"a:b", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    EXPECT_EQ(PidLock::parseLockInfo(c.text), c.info);
  }
}

TEST(PidLockTest, FreeAndHeldByFileContent) {
  TempDir dir;
  auto path = dir.path() / "daemonLock";
  PidLock lock(path.string());
  platform::Subprocess gone = platform::Subprocess::spawn({{"/bin/true"}, {}, {}, {}, {}, {}});
  // Until it is waited for, an ended child still occupies its id; afterwards the id names no
  // process, which the "gone" row needs.
  gone.wait();
  struct Case {
    std::optional<std::string> content;
    bool free;
  };
  const Case cases[] = {
      {std::nullopt, true},
      {"", true},
      {"garbage", true},
      {std::to_string(gone.pid()) + ":1", true},              // the process is gone
      {std::to_string(platform::currentPid()) + ":1", true},  // alive, other start time
      {ownContent(), false},
      {" " + ownContent() + "\n", false},
      {ownContent() + ":extra", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content.value_or("<no file>"));
    // Each row starts from its own content, not from the file that a successful tryLock in the row
    // before may have left.
    std::filesystem::remove(path);
    if (c.content) writeText(path, *c.content);
    // The probe has to come first: taking the lock replaces the content under test.
    EXPECT_EQ(lock.probe(), c.free);
    EXPECT_EQ(lock.tryLock()->isLocked(), c.free);
  }
}

TEST(PidLockTest, TakingReplacesAnInvalidFileWithOwnContent) {
  TempDir dir;
  // "sub" does not exist yet, so taking the lock also has to create the parent folder.
  auto path = dir.path() / "sub" / "launcherLock";
  PidLock lock(path.string());
  auto first = lock.tryLock();
  ASSERT_TRUE(first->isLocked());
  EXPECT_EQ(readText(path), ownContent());
  // Not re-entrant: our own file counts as held.
  EXPECT_FALSE(lock.probe());
  EXPECT_FALSE(lock.tryLock()->isLocked());
  first->release();
  EXPECT_FALSE(std::filesystem::exists(path));

  // The id is alive but the start time is wrong, so the file must be replaced although its process
  // seems to run.
  writeText(path, std::to_string(platform::currentPid()) + ":1");  // a reused pid
  auto second = lock.tryLock();
  ASSERT_TRUE(second->isLocked());
  EXPECT_EQ(readText(path), ownContent());
}

TEST(PidLockTest, ReleaseRemovesOnlyItsOwnFileAndOnlyOnce) {
  TempDir dir;
  auto path = dir.path() / "daemonLock";
  PidLock lock(path.string());
  auto taken = lock.tryLock();
  ASSERT_TRUE(taken->isLocked());
  // Stands for another holder's file. release() has to look at the content and leave alone what is
  // not its own.
  writeText(path, "999999:1");
  taken->release();
  EXPECT_EQ(readText(path), "999999:1");

  std::filesystem::remove(path);
  auto again = lock.tryLock();
  ASSERT_TRUE(again->isLocked());
  // `taken` and `again` wrote the same text, so comparing content would not protect the newer
  // file; the first lock must remember that it was released.
  taken->release();  // already released: must not remove the newer file with equal content
  EXPECT_TRUE(std::filesystem::exists(path));
  again->release();
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(PidLockTest, AFileReplacedByAnotherTakerIsNoLongerHeld) {
  TempDir dir;
  auto path = dir.path() / "daemonLock";
  PidLock lock(path.string());
  auto taken = lock.tryLock();
  ASSERT_TRUE(taken->isLocked());
  EXPECT_TRUE(taken->stillHeld());
  // A taker that judged an older file invalid removed ours and wrote its own.
  writeText(path, "999999:1");
  EXPECT_FALSE(taken->stillHeld());
  writeText(path, lock.createLockContent());
  EXPECT_TRUE(taken->stillHeld());
  taken->release();
  EXPECT_FALSE(taken->stillHeld());
}

TEST(PidLockTest, RefusesRelativePath) {
  try {
    PidLock lock("rel/daemonLock");
    FAIL();
  } catch (const InvalidArgument& e) {
    EXPECT_STREQ(e.what(), "Path is not absolute: rel/daemonLock");
  }
}

TEST(PidLockTest, CreationFailureOtherThanExistingNameIsRaised) {
  TempDir dir;
  // No file of this name can exist, so the probe finds nothing held, and only the attempt to
  // create it shows the error.
  std::string path = dir.str() + "/" + std::string(300, 'x');  // longer than a name may be
  PidLock lock(path);
  EXPECT_TRUE(lock.probe());
  try {
    lock.tryLock();
    FAIL();
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create " + path + ": File name too long");
  }
}

TEST(PidLockTest, ParentThatIsAFileMeansNotTaken) {
  TempDir dir;
  writeText(dir.path() / "file", "");
  // The direct parent is a plain file. This is reported as an unlocked result, unlike the next
  // test, where the file is one level higher and the folder itself cannot be created.
  PidLock lock(dir.str() + "/file/daemonLock");
  EXPECT_FALSE(lock.tryLock()->isLocked());
}

// lock() keeps trying while tryLock reports "not taken", so a lasting error reported that way
// would never end. It has to come out as an IoError.
TEST(PidLockTest, FileFurtherUpThePathIsRaisedNotPolledForever) {
  TempDir dir;
  writeText(dir.path() / "file", "");
  const std::string folder = dir.str() + "/file/sub";
  PidLock lock(folder + "/daemonLock");
  try {
    lock.tryLock();
    FAIL() << "taken or not taken instead of an error";
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create " + folder + ": Not a directory");
  }
}

TEST(PidLockTest, AnEntryThatCannotBeRemovedIsRaisedNotPolledForever) {
  TempDir dir;
  const auto path = dir.path() / "launcherLock";
  // A folder under the lock's name holds no valid lock text, so it probes as free, but taking the
  // lock fails when the entry is to be deleted.
  std::filesystem::create_directories(path / "inside");
  PidLock lock(path.string());
  EXPECT_TRUE(lock.probe());
  try {
    lock.lock();
    FAIL() << "taken instead of an error";
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot delete " + path.string() + ": Is a directory");
  }
}

TEST(PidLockTest, UnreadableEntryCountsAsInvalidAndIsReplaced) {
  TempDir dir;
  auto path = dir.path() / "launcherLock";
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  // Both links exist as names but cannot be followed to a file. The name blocks creation although
  // nothing can be read, so the link itself has to be removed.
  const Case cases[] = {
      {"dangling link", [&] { std::filesystem::create_symlink(dir.path() / "nowhere", path); }},
      {"link loop", [&] { std::filesystem::create_symlink(path, path); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    c.make();
    PidLock lock(path.string());
    EXPECT_TRUE(lock.probe());
    auto taken = lock.tryLock();
    ASSERT_TRUE(taken->isLocked());
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(readText(path), ownContent());
  }
}

TEST(FileLockTest, ProbeLeavesTheLockFree) {
  TempDir dir;
  auto path = (dir.path() / "daemonLock").string();
  FileLock a(path), b(path);
  EXPECT_TRUE(a.probe());
  // The second probe would fail if the first one had kept the lock, and so would the take through
  // `b`.
  EXPECT_TRUE(a.probe());
  auto taken = b.tryLock();
  EXPECT_TRUE(taken->isLocked());
}

TEST(FileLockTest, HeldInThisProcessIsNotTakenAgain) {
  TempDir dir;
  auto path = (dir.path() / "launcherLock").string();
  FileLock a(path), b(path);
  auto held = a.lock();
  EXPECT_FALSE(b.tryLock()->isLocked());
  EXPECT_FALSE(a.tryLock()->isLocked());
  EXPECT_FALSE(b.probe());
  // The holder is in this same thread, so waiting for it would never end; lock() raises instead.
  try {
    b.lock();
    FAIL();
  } catch (const IllegalState& e) {
    EXPECT_EQ(std::string(e.what()), "Lock on " + path + " is already held by this process");
  }
  held->release();
  EXPECT_TRUE(b.tryLock()->isLocked());
}

TEST(FileLockTest, DeleteDropsTheLockKeepsTheFileAndReopensOnUse) {
  TempDir dir;
  auto path = (dir.path() / "daemonLock").string();
  FileLock a(path), b(path);
  auto held = a.tryLock();
  ASSERT_TRUE(held->isLocked());
  // This closes the file of `a`, which drops the lock while `held` still exists. The later release
  // must do nothing, and the next tryLock opens the file again.
  a.deleteLock();
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_TRUE(b.probe());
  held->release();  // on a closed file: nothing
  auto again = a.tryLock();
  EXPECT_TRUE(again->isLocked());
  EXPECT_FALSE(b.probe());
}

TEST(LocksTest, FileKindCreatesEmptyFilesAndCloseLeavesThem) {
  TempDir dir;
  Locks locks = Locks::forDirectory(dir.str(), true);
  for (const char* name : {"launcherLock", "daemonLock"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / name));
    EXPECT_EQ(std::filesystem::file_size(dir.path() / name), 0u);
  }
  auto held = locks.launcherLock().lock();
  // `held` is still alive here, so the free probe below shows that close() itself drops the lock.
  locks.close();
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "launcherLock"));
  EXPECT_TRUE(FileLock((dir.path() / "launcherLock").string()).probe());
}

TEST(LocksTest, PidKindTouchesNoFile) {
  TempDir dir;
  Locks locks = Locks::forDirectory(dir.str(), false);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // Written by hand, so that close() has a file with this process's own content it could wrongly
  // delete.
  writeText(dir.path() / "daemonLock", ownContent());
  locks.close();
  EXPECT_EQ(readText(dir.path() / "daemonLock"), ownContent());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "launcherLock"));
}

TEST(LocksTest, FileKindInMissingFolderFails) {
  TempDir dir;
  try {
    // The launcher lock's file is the first to be opened, so the error names that one.
    Locks::forDirectory((dir.path() / "missing").string(), true);
    FAIL();
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open lock file " + dir.str() +
                                         "/missing/launcherLock: No such file or directory");
  }
}

// `text` is prefix + a lower-case hex number without leading zeros + suffix.
bool hasIdentityForm(const std::string& text, const std::string& prefix,
                     const std::string& suffix) {
  // Leaves room for at least one digit, and keeps prefix and suffix from overlapping in the checks
  // below.
  if (text.size() <= prefix.size() + suffix.size()) return false;
  if (text.compare(0, prefix.size(), prefix) != 0) return false;
  if (text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  std::string id = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
  // A lone "0" is a valid number; "0f" is not, as it has a leading zero.
  if (id.size() > 1 && id[0] == '0') return false;
  // Eight hex digits are the most a 32-bit value can need.
  return id.size() <= 8 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(LocksTest, TextFormsCarryIdentityAndPath) {
  TempDir dir;
  Locks files = Locks::forDirectory(dir.str(), true);
  Locks pids = Locks::forDirectory(dir.str(), false);
  EXPECT_TRUE(hasIdentityForm(files.launcherLock().toString(), "FileLock{@",
                              ", path='" + dir.str() + "/launcherLock'}"))
      << files.launcherLock().toString();
  EXPECT_TRUE(hasIdentityForm(pids.daemonLock().toString(), "PidLock{@",
                              ", path='" + dir.str() + "/daemonLock'}"))
      << pids.daemonLock().toString();
  EXPECT_TRUE(hasIdentityForm(files.toString(), "vorn.client.lock.Locks@", "")) << files.toString();
  EXPECT_NE(files.toString(), pids.toString());
  EXPECT_NE(files.launcherLock().toString().substr(0, 12),
            files.daemonLock().toString().substr(0, 12));
  // Fixed for the object's life, also when the set is moved.
  std::string before = files.toString();
  Locks moved = std::move(files);
  EXPECT_EQ(moved.toString(), before);
}

}  // namespace
}  // namespace vorn
