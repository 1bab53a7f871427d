// Line streams over descriptors: splitting, repair of bytes that are not UTF-8, limits, writes.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/LineIo.hpp"
#include "shared/Error.hpp"

namespace vorn::platform {
namespace {

struct Pipe {
  UniqueFd read, write;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    read.reset(fds[0]);
    write.reset(fds[1]);
  }
};

// Every line through readLine, or through readLineView (each view copied before the next read).
std::vector<std::optional<std::string>> readAll(const std::string& bytes, std::size_t bufferSize,
                                                bool views = false) {
  Pipe p;
  // All bytes go into the pipe before anything reads them, so the input must fit in it: the
  // longest case, 20,002 bytes, is below Linux's default of 65,536. Closing the write end then
  // gives the reader its end of input; while it stayed open, the loop below would block.
  writeAllToFd(p.write.get(), bytes, "write");
  p.write.reset();
  LineReader reader(std::move(p.read), bufferSize);
  auto next = [&]() -> std::optional<std::string> {
    if (!views) return reader.readLine();
    auto view = reader.readLineView();
    if (!view) return std::nullopt;
    return std::string(*view);
  };
  std::vector<std::optional<std::string>> lines;
  for (;;) {
    auto line = next();
    lines.push_back(line);
    if (!line) break;
  }
  lines.push_back(next());  // end of input stays end of input
  return lines;
}

struct SplitCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST(LineReaderTest, SplitsAtLfCrAndCrLfWhateverTheBufferSize) {
  // The mixed row, traced: LF gives "", CR LF gives "", a with CR gives "a", the second CR gives
  // "", b with LF gives "b", the next LF gives "", and c ends with the input.
  const SplitCase cases[] = {
      {"lf", "a\nbb\n", {"a", "bb"}},
      {"cr", "a\rbb\r", {"a", "bb"}},
      {"crlf", "a\r\nbb\r\n", {"a", "bb"}},
      {"mixed and empty lines", "\n\r\na\r\rb\n\nc", {"", "", "a", "", "b", "", "c"}},
      {"cr then lf is one end, lf then cr two", "x\n\ry", {"x", "", "y"}},
      {"last line without terminator", "only", {"only"}},
      {"nothing", "", {}},
      {"long line", std::string(20000, 'z') + "\r\n", {std::string(20000, 'z')}},
  };
  for (const auto& c : cases) {
    // The smallest buffers make a CR LF pair fall across two reads, where the LF must not count as
    // a second line end.
    for (std::size_t bufferSize : {std::size_t{1}, std::size_t{2}, std::size_t{3},
                                   std::size_t{8192}, LineReader::kDefaultBufferSize}) {
      SCOPED_TRACE(std::string(c.name) + ", buffer " + std::to_string(bufferSize));
      std::vector<std::optional<std::string>> expected(c.lines.begin(), c.lines.end());
      expected.push_back(std::nullopt);
      expected.push_back(std::nullopt);
      EXPECT_EQ(readAll(c.bytes, bufferSize), expected);
      EXPECT_EQ(readAll(c.bytes, bufferSize, true), expected);
    }
  }
}

TEST(LineReaderTest, ReplacesBytesThatAreNotUtf8) {
  // EF BF BD is U+FFFD, the replacement character. C0 AF gives two of them, since C0 can start no
  // valid sequence and AF is a continuation byte with nothing before it. The literal with FF is
  // split because the b would otherwise be read as part of the hex escape.
  const struct {
    std::string in, out;
  } cases[] = {
      {"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80",
       "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},              // truncated sequence: one replacement
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong form
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(sanitizeUtf8(c.in), c.out);
    // A buffer of four bytes cuts characters apart: in the first row the second group of four ends
    // with E2, the first byte of the euro sign. A cut like that must not be taken for a broken
    // sequence.
    EXPECT_EQ(readAll(c.in + "\n", 4),
              (std::vector<std::optional<std::string>>{c.out, std::nullopt, std::nullopt}));
    // A view shows the bytes as received; its reader repairs what it decodes.
    EXPECT_EQ(readAll(c.in + "\n", 4, true),
              (std::vector<std::optional<std::string>>{c.in, std::nullopt, std::nullopt}));
  }
}

TEST(LineReaderTest, RefusesALineOverTheLimitInsteadOfHoldingIt) {
  Pipe p;
  writeAllToFd(p.write.get(), std::string(100, 'x') + "\nok\n", "write");
  p.write.reset();
  LineReader reader(std::move(p.read), 16, 64);
  // The second read must not hand out the tail of the long line as a line of its own.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    try {
      reader.readLine();
      FAIL() << "no error";
    } catch (const IoError& e) {
      EXPECT_STREQ(e.what(), "Cannot read line: longer than 64 bytes");
    }
  }
}

TEST(LineWriterTest, WritesWholeLinesAndReportsAClosedPeerWithoutSigpipe) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  UniqueFd peer(fds[1]);
  LineWriter writer{UniqueFd(fds[0])};
  writer.writeLine("one");
  writer.writeLine("");
  LineReader reader{UniqueFd(::dup(peer.get()))};
  EXPECT_EQ(reader.readLine(), "one");
  EXPECT_EQ(reader.readLine(), "");
  // The reader has its own duplicate of this descriptor, so both must be closed before the
  // writer's other end is really gone.
  peer.reset();
  reader.close();
  try {
    // A plain write to a closed peer raises SIGPIPE, whose default action would end the whole test
    // program, so reaching the catch block is part of the check.
    for (int i = 0; i < 4; ++i) writer.writeLine("into the void");
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_STREQ(e.what(), "Cannot write line: Broken pipe");
  }
}

}  // namespace
}  // namespace vorn::platform
