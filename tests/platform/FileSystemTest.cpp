// File-system and file-writing failures raised as IoError naming the path, and what each
// leaves behind.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "platform/AppendFile.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/ExclusiveFile.hpp"
#include "platform/FileSystem.hpp"
#include "platform/LineIo.hpp"
#include "platform/UniqueFd.hpp"
#include "shared/Error.hpp"
#include "support/FileText.hpp"
#include "support/TempDir.hpp"

namespace vorn::platform {
namespace {

namespace fs = std::filesystem;

// The message of the IoError that f throws, or what else happened.
std::string ioErrorOf(const std::function<void()>& f) {
  // The result is a string in all three outcomes, so a table row can compare it directly and a
  // wrong outcome shows up in the failure text. An IoError that carries no message gives an empty
  // string.
  try {
    f();
  } catch (const IoError& e) {
    return e.message().value_or("");
  } catch (const std::exception& e) {
    return std::string("not an IoError: ") + e.what();
  }
  // Reached when f returns normally; the text differs from the messages expected here, so a
  // missing error fails the comparison.
  return "(no error)";
}

TEST(FileSystemTest, APlainFileInTheWayIsAnIoErrorNamingThePath) {
  testing::TempDir tmp;
  const fs::path file = tmp.write("file", "x");
  struct Case {
    const char* label;
    std::function<void()> run;
    std::string message;
  };
  // The lambdas hold file and tmp by reference and run later, in the loop below. The rows share
  // one folder, so no row may change it: a rename that went through, for instance, would alter
  // what the following rows find.
  const Case cases[] = {
      {"folder over a file", [&] { createDirectories(file); },
       "Cannot create folder " + file.string() + ": Not a directory"},
      {"folder below a file", [&] { createDirectories(file / "sub"); },
       "Cannot create folder " + (file / "sub").string() + ": Not a directory"},
      {"list a file", [&] { listDirectory(file); },
       "Cannot list " + file.string() + ": Not a directory"},
      {"list what is missing", [&] { listDirectory(tmp / "gone"); },
       "Cannot list " + (tmp / "gone").string() + ": No such file or directory"},
      {"walk below a file", [&] { forEachBelow(file, [](const fs::directory_entry&) {}); },
       "Cannot list " + file.string() + ": Not a directory"},
      {"resolve what is missing", [&] { canonicalPath(tmp / "gone"); },
       "Cannot resolve " + (tmp / "gone").string() + ": No such file or directory"},
      {"rename what is missing", [&] { renamePath(tmp / "gone", tmp / "there"); },
       "Cannot rename " + (tmp / "gone").string() + " to " + (tmp / "there").string() +
           ": No such file or directory"},
      {"rename below a file", [&] { renamePath(file, file / "sub"); },
       "Cannot rename " + file.string() + " to " + (file / "sub").string() + ": Not a directory"},
      {"remove below a file", [&] { removeAll(file / "sub"); },
       "Cannot remove " + (file / "sub").string() + ": Not a directory"},
      {"time of what is missing", [&] { copyModificationTime(tmp / "gone", file); },
       "Cannot copy the modification time of " + (tmp / "gone").string() + " to " + file.string() +
           ": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ioErrorOf(c.run), c.message);
  }
  // The plain file was the obstacle, the source or the target in most rows; its content must have
  // survived the failed calls.
  EXPECT_EQ(testing::readText(file), "x");
}

TEST(FileSystemTest, WhatIsNotThereNeitherExistsNorIsAFolder) {
  testing::TempDir tmp;
  const fs::path file = tmp.write("file", "x");
  EXPECT_TRUE(pathExists(file));
  EXPECT_FALSE(isDirectory(file));
  EXPECT_TRUE(isDirectory(tmp.path()));
  // A file where a folder should be reads as "not there", as std::filesystem::exists has it.
  EXPECT_FALSE(pathExists(file / "sub"));
  // A missing path gives false here, not an IoError as in listDirectory or canonicalPath.
  EXPECT_FALSE(isDirectory(tmp / "gone"));
  EXPECT_EQ(absolutePath("/a/b"), fs::path("/a/b"));
  // A relative path is joined to the current folder and need not exist; canonicalPath, by
  // contrast, fails for a missing path.
  EXPECT_EQ(absolutePath("a"), fs::current_path() / "a");
}

TEST(FileSystemTest, CreatesAndRemovesWholeTrees) {
  testing::TempDir tmp;
  createDirectories(tmp / "a" / "b" / "c");
  createDirectories(tmp / "a" / "b");  // already there
  tmp.write("a/b/c/f", "x");
  // Listing covers direct children as full paths: b is there, while c and f further down are not.
  EXPECT_EQ(listDirectory(tmp / "a"), std::vector<fs::path>{tmp / "a" / "b"});
  int seen = 0;
  // The walk goes down the whole tree and leaves out its starting folder: b, b/c and b/c/f make 3.
  forEachBelow(tmp / "a", [&](const fs::directory_entry&) { ++seen; });
  EXPECT_EQ(seen, 3);
  removeAll(tmp / "a");
  // A missing target counts as removed, so the call can be repeated. A plain file in the middle of
  // the path is different and raises an IoError, as the table above shows.
  removeAll(tmp / "a");  // already gone
  EXPECT_FALSE(fs::exists(tmp / "a"));
}

// Every temporary sibling the atomic writer leaves in folder.
std::vector<std::string> temporaries(const fs::path& folder) {
  // Matches the ".tmp-" mark inside the name, because the writer puts it after the target's name
  // and adds a varying ending.
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().find(".tmp-") != std::string::npos)
      out.push_back(e.path().filename().string());
  return out;
}

TEST(AtomicFileTest, AFailedRenameRemovesTheTemporaryAndKeepsTheTarget) {
  testing::TempDir tmp;
  // A folder holding something cannot be replaced by a file.
  const fs::path target = tmp / "target";
  tmp.write("target/kept", "old");
  // The writer fills a temporary file beside the target and then renames it into place. Here the
  // first step works and the rename fails, so the clean-up after a failed rename is what gets
  // tested.
  std::string message = ioErrorOf([&] { writeFileAtomically(target, "new"); });
  const std::string prefix = "Cannot rename " + target.string() + ".tmp-";
  // The temporary's ending is not known in advance, so the message is compared in two parts: the
  // text up to ".tmp-" and the text from " to " onwards.
  EXPECT_EQ(message.substr(0, prefix.size()), prefix) << message;
  EXPECT_TRUE(message.ends_with(" to " + target.string() + ": Is a directory")) << message;
  // The temporary is a sibling of the target, so a leftover would be in the parent folder, not
  // inside target.
  EXPECT_EQ(temporaries(tmp.path()), std::vector<std::string>{});
  EXPECT_EQ(testing::readText(target / "kept"), "old");
}

// ioErrorOf(f) asked in a forked child that has dropped root (to "nobody"), so that folder
// permissions hold; nullopt when the child cannot drop it.
std::optional<std::string> ioErrorOfUnprivileged(const std::function<void()>& f) {
  int fds[2];
  if (::pipe(fds) != 0) return "(no pipe)";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      _exit(77);
    const std::string message = ioErrorOf(f);
    _exit(::write(fds[1], message.data(), message.size()) == static_cast<ssize_t>(message.size())
              ? 0
              : 1);
  }
  ::close(fds[1]);
  std::string message;
  char buffer[512];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    message.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
  return message;
}

// The folder that cannot be made is named, with its own reason, rather than the temporary
// file that then cannot be created in it.
TEST(AtomicFileTest, AFolderThatCannotBeMadeIsReportedAtTheFolder) {
  testing::TempDir tmp;
  const fs::path file = tmp.write("file", "x");
  EXPECT_EQ(ioErrorOf([&] { writeFileAtomically(file / "target", "new"); }),
            "Cannot create folder " + file.string() + ": Not a directory");
  EXPECT_EQ(ioErrorOf([&] { writeFileAtomically(file / "sub" / "target", "new"); }),
            "Cannot create folder " + (file / "sub").string() + ": Not a directory");
  EXPECT_EQ(testing::readText(file), "x");

  // An output folder its user may not write to, as a checkout owned by someone else.
  fs::permissions(tmp.path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path out = tmp / "out";
  fs::create_directory(out);
  fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  const fs::path daemonDir = out / "vorn-daemon";
  auto message =
      ioErrorOfUnprivileged([&] { writeFileAtomically(daemonDir / "classpath", "a.jar"); });
  if (!message) GTEST_SKIP() << "cannot drop root to test folder permissions";
  EXPECT_EQ(*message, "Cannot create folder " + daemonDir.string() + ": Permission denied");
  EXPECT_FALSE(fs::exists(daemonDir));
}

TEST(AtomicFileTest, ReplacesTheWholeFileAndReadsItBack) {
  testing::TempDir tmp;
  // Folder a does not exist yet; the first write has to create it, and the second replaces a file
  // that is already there.
  writeFileAtomically(tmp / "a" / "f", "first");
  writeFileAtomically(tmp / "a" / "f", "second");
  EXPECT_EQ(readFile(tmp / "a" / "f"), "second");
  EXPECT_EQ(temporaries(tmp / "a"), std::vector<std::string>{});
  EXPECT_EQ(ioErrorOf([&] { readFile(tmp / "gone"); }),
            "Cannot open " + (tmp / "gone").string() + ": No such file or directory");
  // Linux lets a folder be opened for reading and refuses the read itself, so this failure says
  // "Cannot read" where the missing file above says "Cannot open".
  EXPECT_EQ(ioErrorOf([&] { readFile(tmp.path()); }),
            "Cannot read " + tmp.str() + ": Is a directory");
}

// The writers' failures name the file: a full disk (/dev/full fails every write) and a file
// where a folder should be.
TEST(FileWritersTest, FailuresAreIoErrorsNamingTheFile) {
  testing::TempDir tmp;
  const fs::path file = tmp.write("file", "x");
  struct Case {
    const char* label;
    std::function<void()> run;
    std::string message;
  };
  // The path in the message is the one whose step failed. Appending to file/log first needs its
  // parent as a folder, so the message names file; exclusive creation goes straight to file/pid
  // and names that. DirectoryGuard fails in its constructor, so declaring it is enough to run the
  // case.
  const Case cases[] = {
      {"append to a full disk", [] { appendToFile("/dev/full", "line\n"); },
       "Cannot append to /dev/full: No space left on device"},
      {"append below a file", [&] { appendToFile(file / "log", "line\n"); },
       "Cannot create " + file.string() + ": Not a directory"},
      {"create below a file", [&] { createFileExclusively(file / "pid", "1"); },
       "Cannot create " + (file / "pid").string() + ": Not a directory"},
      {"delete below a file", [&] { removeFile(file / "pid"); },
       "Cannot delete " + (file / "pid").string() + ": Not a directory"},
      {"guard a file", [&] { DirectoryGuard guard(file); },
       "Cannot open directory " + file.string() + ": Not a directory"},
      {"write to a full disk",
       [] {
         // writeAllToFd gets a descriptor and knows no path, so its message starts with the text
         // the caller passes in.
         UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
         writeAllToFd(full.get(), "data", "Cannot write output");
       },
       "Cannot write output: No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ioErrorOf(c.run), c.message);
  }
  // Two expected outcomes are reported as false, not thrown: the file to create already exists, or
  // the file to delete is missing. The existing file keeps its content, as the last check shows.
  EXPECT_FALSE(createFileExclusively(file, "y"));
  EXPECT_FALSE(removeFile(tmp / "gone"));
  EXPECT_EQ(testing::readText(file), "x");
}

// A run's log keeps the descriptor its first entry opened: later entries follow the file it
// opened even when that file is renamed away, and nothing is opened again. An open that
// failed is tried again by the next entry.
TEST(AppendFileTest, EntriesAfterTheFirstGoThroughItsDescriptor) {
  testing::TempDir tmp;
  const fs::path log = tmp / "launcher" / "log";
  AppendFile file(log);
  file.append("one\n");
  fs::rename(log, tmp / "moved");
  file.append("two\n");
  EXPECT_EQ(testing::readText(tmp / "moved"), "one\ntwo\n");
  EXPECT_FALSE(fs::exists(log));

  testing::writeText(tmp / "blocked", "x");
  AppendFile later(tmp / "blocked" / "log");
  EXPECT_EQ(ioErrorOf([&] { later.append("a\n"); }),
            "Cannot create " + (tmp / "blocked").string() + ": Not a directory");
  fs::remove(tmp / "blocked");
  later.append("b\n");
  EXPECT_EQ(testing::readText(tmp / "blocked" / "log"), "b\n");
}

}  // namespace
}  // namespace vorn::platform
