#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>

#include "launcher/BuildHeader.hpp"
#include "shared/Error.hpp"
#include "support/TempDir.hpp"

namespace vorn {
namespace {

using constants::Util::formatError;
using constants::Util::readBuildHeader;

const std::string kE1 = "YAML header comments can only occur at the start of the file";
// Expected when something other than a blank or a line end follows the marker, as in `//|a: 1` or
// a tab; a bare `//|` is accepted.
const std::string kE2 =
    "YAML header comments must start with `//| ` with a newline separating the `|` and the "
    "data on the right";

// The error block of a header error at 1-based line `line`.
std::string block(const std::string& file, int line, const std::string& text,
                  const std::string& message) {
  // The column is fixed at 1 because a header error marks the start of its line, so the caret
  // needs no padding.
  return "[error] " + file + ":" + std::to_string(line) + ":1\n" + text + "\n^\n" + message + "\n";
}

struct HeaderCase {
  const char* name;
  std::string file;
  std::string content;
  std::optional<std::string> header;  // nullopt: `error` is expected
  std::string error;
};

const HeaderCase kHeaderCases[] = {
    {"empty file", "build.vorn", "", "", ""},
    {"no header lines", "build.vorn", "package build\nobject foo\n", "", ""},
    {"shebang then header", "build.vorn", "#!/usr/bin/env vorn\n//| a: 1\n", "a: 1", ""},
    {"shebang then malformed line", "build.vorn", "#!/bin/sh\n//|a: 1\n", std::nullopt,
     block("build.vorn", 2, "//|a: 1", kE2)},
    {"shebang not first ends the header", "build.vorn", "//| a: 1\n#!x\n//| b: 2\n", std::nullopt,
     block("build.vorn", 3, "//| b: 2", kE1)},
    {"bare markers give empty lines", "build.vorn", "//| a: 1\n//|\n//| \n//| b: 2",
     "a: 1\n\n\nb: 2", ""},
    {"letter right after marker", "build.vorn", "//| a: 1\n//| b: 2\n//|c: 3\n", std::nullopt,
     block("build.vorn", 3, "//|c: 3", kE2)},
    {"tab after marker", "build.vorn", "//|\ta: 1\n", std::nullopt,
     block("build.vorn", 1, "//|\ta: 1", kE2)},
    {"blank line inside header", "build.vorn", "//| a: 1\n\n//| b: 2\n", std::nullopt,
     block("build.vorn", 3, "//| b: 2", kE1)},
    {"stray header line deep in the file", "build.vorn",
     "//| a: 1\nobject x\n\n\ndef y = 1\n//| late: 1\n", std::nullopt,
     block("build.vorn", 6, "//| late: 1", kE1)},
    {"indentation after the blank stays", "build.vorn", "//| a:\n//|   - x\n", "a:\n  - x", ""},
    {"CR LF line ends", "build.vorn", "//| a: 1\r\n//| b:\r\n//|   - x\r\nrest\r\n",
     "a: 1\nb:\n  - x", ""},
    {"lone CR line ends", "build.vorn", "//| a: 1\r//| b: 2\rrest", "a: 1\nb: 2", ""},
    {"byte-order mark makes the first line ordinary", "build.vorn",
     "\xEF\xBB\xBF//| a: 1\n//| b: 2\n", std::nullopt, block("build.vorn", 2, "//| b: 2", kE1)},
    {"yaml file byte for byte", "build.vorn.yaml", "//|x: 1\r\na: 1\n\n", "//|x: 1\r\na: 1\n\n",
     ""},
    {"other file with header line", "other.vorn", "object x\n//| a: 1\n", std::nullopt,
     block("other.vorn", 2, "//| a: 1",
           "YAML header can only be defined in the `build.vorn` file, not `other.vorn`")},
    {"other file without header lines", "other.vorn", "object x\n", "", ""},
    {"E3 before E1", "foo.vorn", "x\n//|bad\n", std::nullopt,
     block("foo.vorn", 2, "//|bad",
           "YAML header can only be defined in the `build.vorn` file, not `foo.vorn`")},
    {"header content with NUL", "build.vorn", std::string("//| a: \0b\n", 10),
     std::string("a: \0b", 5), ""},
};

TEST(BuildHeaderTest, ReadsHeadersAndReportsMisplacedLines) {
  for (const auto& c : kHeaderCases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto path = dir.write(c.file, c.content);
    if (c.header) {
      EXPECT_EQ(readBuildHeader(path, c.file, false), *c.header);
    } else {
      // The exact text matters, so the exception is caught by hand; one of another type leaves the
      // loop and fails the test.
      try {
        readBuildHeader(path, c.file, false);
        ADD_FAILURE() << "no error";
      } catch (const VornException& e) {
        EXPECT_EQ(e.message().value_or(""), c.error);
      }
    }
  }
}

TEST(BuildHeaderTest, AllowAnyFileAcceptsHeaderInOtherFiles) {
  testing::TempDir dir;
  const auto path = dir.write("module.vorn", "//| a: 1\n");
  EXPECT_EQ(readBuildHeader(path, "module.vorn", true), "a: 1");
}

// The bare marker before the body is the delicate line: its `\r` must be taken as part of the line
// end, or it would count as a character after the marker. It also adds a last empty line, so both
// headers end in `\n`.
TEST(BuildHeaderTest, CrLfAndLfGiveTheSameHeader) {
  testing::TempDir dir;
  const auto lf = dir.write("lf/build.vorn", "//| a: 1\n//| b:\n//|   - x\n//|\nbody\n");
  const auto crlf =
      dir.write("crlf/build.vorn", "//| a: 1\r\n//| b:\r\n//|   - x\r\n//|\r\nbody\r\n");
  const std::string header = readBuildHeader(lf, "build.vorn", false);
  EXPECT_EQ(readBuildHeader(crlf, "build.vorn", false), header);
  EXPECT_EQ(header.find('\r'), std::string::npos);
}

TEST(BuildHeaderTest, UnreadableFilesRaiseRuntimeErrorWithCause) {
  testing::TempDir dir;
  // Offsets are zero-based and count from the start of the file, marker included: `//| a: ` fills
  // bytes 0 to 6, so the bad sequence starts at byte 7.
  const auto badUtf8 = dir.write("build.vorn", "//| a: \xC3\x28\n");
  const auto badYaml = dir.write("y/build.vorn.yaml", "a: \xED\xA0\x80\n");  // a surrogate
  // A directory can be opened for reading but not read, which reaches the `Cannot read` message
  // instead of `Cannot open`.
  std::filesystem::create_directories(dir.path() / "d" / "build.vorn");
  struct Case {
    std::filesystem::path path;
    std::string message;
  } cases[] = {
      {badUtf8, "Malformed UTF-8 input in " + badUtf8.string() + " at byte 7"},
      {badYaml, "Malformed UTF-8 input in " + badYaml.string() + " at byte 3"},
      {dir.path() / "missing" / "build.vorn", "Cannot open " +
                                                  (dir.path() / "missing" / "build.vorn").string() +
                                                  ": No such file or directory"},
      {dir.path() / "d" / "build.vorn",
       "Cannot read " + (dir.path() / "d" / "build.vorn").string() + ": Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    try {
      readBuildHeader(c.path, c.path.filename().string(), false);
      ADD_FAILURE() << "no error";
    } catch (const VornException&) {
      // This handler comes first so that a VornException is reported as the wrong type even if it
      // could also be caught as a RuntimeError.
      ADD_FAILURE() << "must not be a VornException";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.message().value_or(""), c.message);
      // Stops the test here if there is no cause, since the next line describes it.
      ASSERT_TRUE(e.cause());
      EXPECT_EQ(describeError(e.cause()).typeName, "vorn::IoError");
    }
  }
}

TEST(BuildHeaderTest, HostileInputEndsInOneOfTheKnownOutcomes) {
  testing::TempDir dir;
  const std::string longLine = "//| a: " + std::string(4 << 20, 'x');
  // Only the four characters of `//| ` are dropped: 7 + 4194304 characters in the line give a
  // header of 4194307.
  EXPECT_EQ(readBuildHeader(dir.write("build.vorn", longLine + "\n"), "build.vorn", false).size(),
            longLine.size() - 4);
  std::string many;
  for (int i = 0; i < 100000; ++i) many += "//| k" + std::to_string(i) + ": v\n";
  many += "\n//|x\n";
  try {
    readBuildHeader(dir.write("m/build.vorn", many), "build.vorn", false);
    ADD_FAILURE() << "no error";
  } catch (const VornException& e) {
    EXPECT_EQ(e.message().value_or(""), block("build.vorn", 100002, "//|x", kE1));
  }
}

struct FormatCase {
  int line;
  int column;
  std::string expected;
};

// Columns are 1-based: column 3 puts two spaces before the caret. Column 0 keeps the position but
// leaves the caret line empty, and a negative line or column drops the position as well.
TEST(BuildHeaderTest, FormatErrorLayout) {
  const FormatCase cases[] = {
      {2, 0, "[error] f:2:0\nx\n\nm\n"},  {-1, 0, "[error] f\nx\n\nm\n"},
      {2, -1, "[error] f\nx\n\nm\n"},     {2, 3, "[error] f:2:3\nx\n  ^\nm\n"},
      {1, 1, "[error] f:1:1\nx\n^\nm\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.line) + ":" + std::to_string(c.column));
    EXPECT_EQ(formatError("f", c.line, c.column, "x", "m"), c.expected);
  }
}

// Runs hasConsole() in a child whose standard input and output are given; returns its answer.
bool consoleFlagInChild(int stdinFd, int stdoutFd) {
  // A child process is used so that replacing descriptors 0 and 1 leaves the test runner's own
  // untouched. It leaves through _exit, which skips exit handlers and the flushing of output
  // buffers copied from the parent.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(stdinFd, STDIN_FILENO);
    ::dup2(stdoutFd, STDOUT_FILENO);
    ::_exit(constants::Util::hasConsole() ? 0 : 1);
  }
  // The child only answers and exits; give it ten seconds at most.
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // WNOHANG makes waitpid return 0 while the child is still running, so the loop can watch the
  // deadline. After a kill, the second, blocking waitpid collects the child.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "the child did not exit in time";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The exit code has meaning only after a normal exit, so a child ended by a signal counts as
  // false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(BuildHeaderTest, ConsoleFlagNeedsBothStdinAndStdoutTerminals) {
  int master = -1;
  int slave = -1;
  // The slave end acts as a real terminal even when the tests run without one. The master stays
  // open until the children are done, as closing it would hang up the terminal.
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  testing::TempDir dir;
  const auto out = dir.write("out.txt", "");
  const int file = ::open(out.c_str(), O_WRONLY);
  ASSERT_GE(file, 0);
  EXPECT_TRUE(consoleFlagInChild(slave, slave));
  // This and the next check would fail if one terminal were enough.
  EXPECT_FALSE(consoleFlagInChild(slave, file));
  EXPECT_FALSE(consoleFlagInChild(file, slave));
  ::close(file);
  ::close(slave);
  ::close(master);
}

}  // namespace
}  // namespace vorn
