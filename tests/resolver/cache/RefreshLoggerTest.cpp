#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <thread>

#include "resolver/cache/FileCache.hpp"
#include "resolver/cache/RefreshLogger.hpp"
#include "support/FixtureRepo.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/TempDir.hpp"

namespace vorn::resolver {
namespace {

using namespace std::chrono_literals;

// Reads whatever arrives on fd until `until` holds or the deadline passes.
std::string readUntil(int fd, const std::function<bool(const std::string&)>& until,
                      std::chrono::milliseconds limit = 10s) {
  std::string seen;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!until(seen) && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) > 0) {
      char buf[4096];
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) seen.append(buf, static_cast<std::size_t>(n));
      if (n <= 0) break;
    }
  }
  return seen;
}

struct Pipe {
  Pipe() {
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  int fds[2];
};

TEST(RefreshLoggerTest, FormatsTheTwoLinesOfARunningDownload) {
  struct Case {
    std::string url;
    int64_t downloaded;
    std::optional<int64_t> total;
    double rate;
    int width;
    std::string first, second;
  };
  const Case cases[] = {
      {"https://r/a.jar", 512, 1024, 300, 80, "https://r/a.jar",
       "   50.0% [#####     ] 512B (300B / s)"},
      {"https://r/a.jar", 1572864, 1572864, 3.4 * 1048576, 80, "https://r/a.jar",
       "  100.0% [##########] 1.5 MiB (3.4 MiB / s)"},
      {"https://r/a.jar", 2048, std::nullopt, 0, 80, "https://r/a.jar",
       "         [          ] 2.0 KiB (0B / s)"},
      {"https://repo.example/very/long/path.jar", 99, 1000, 1, 20, "https://repo.exampl\u2026",
       "    9.9% [          ] 99B (1B / s)"},
      // Cut between characters, not inside one.
      {"https://r/\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9.jar", 0, std::nullopt, 0, 16,
       "https://r/\u00e9\u00e9\u00e9\u00e9\u00e9\u2026", "         [          ] 0B (0B / s)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    auto [first, second] =
        RefreshLogger::progressLines(c.url, c.downloaded, c.total, c.rate, c.width);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
  }
  EXPECT_EQ(RefreshLogger::byteCount(1023), "1023B");
  EXPECT_EQ(RefreshLogger::byteCount(1024), "1.0 KiB");
  EXPECT_EQ(RefreshLogger::byteCount(5.0 * 1024 * 1024 * 1024), "5.0 GiB");
}

TEST(RefreshLoggerTest, LineFormPrintsOneLinePerEventAndNothingWhenCached) {
  testing::TempDir tmp;
  testing::FixtureRepo repo(tmp.path() / "repo");
  std::string jar = repo.addFile("a/b/1/b-1.jar", "x");
  testing::LoopbackHttpServer server(repo.root());
  Pipe pipe;
  auto logger = std::make_shared<RefreshLogger>(pipe.fds[1], RefreshLogger::Options{});
  CacheSettings settings;
  settings.location = tmp.path() / "cache";
  FileCache cache(settings, logger);
  std::string url = server.url() + "/" + jar;
  std::string missing = server.url() + "/a/b/2/b-2.jar";
  {
    CacheLogger::Using scope(logger.get());
    ASSERT_TRUE(cache.file(url).isSuccess());
    ASSERT_TRUE(cache.file(missing).isFailure());
  }
  // A file the repository does not have was asked for all the same.
  std::string expected = "Downloading " + url + "\nDownloaded " + url + "\nDownloading " + missing +
                         "\nFailed to download " + missing + "\n";
  EXPECT_EQ(
      readUntil(pipe.fds[0], [&](const std::string& s) { return s.size() >= expected.size(); }),
      expected);
  {
    CacheLogger::Using scope(logger.get());
    ASSERT_TRUE(cache.file(url).isSuccess());
  }
  EXPECT_EQ(readUntil(
                pipe.fds[0], [](const std::string&) { return false; }, 200ms),
            "");
}

TEST(RefreshLoggerTest, LineFormReportsDownloadsWithoutNews) {
  Pipe pipe;
  RefreshLogger::Options options;
  options.stillDownloadingAfter = 50ms;
  RefreshLogger logger(pipe.fds[1], options);
  CacheLogger::Using scope(&logger);
  logger.downloadingArtifact("https://r/a.jar");
  logger.downloadLength("https://r/a.jar", 400);
  logger.downloadProgress("https://r/a.jar", 100);
  std::string expected =
      "Downloading https://r/a.jar\nStill downloading:\nhttps://r/a.jar (25.00 %, 100 / 400)\n";
  EXPECT_EQ(
      readUntil(pipe.fds[0], [&](const std::string& s) { return s.size() >= expected.size(); })
          .substr(0, expected.size()),
      expected);
}

TEST(RefreshLoggerTest, AFailureOnTheDrawingThreadEndsOnlyTheDrawing) {
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal form" : "line form");
    Pipe pipe;
    RefreshLogger::Options options;
    options.terminal = terminal;
    options.refreshInterval = 5ms;
    RefreshLogger logger(pipe.fds[1], options);
    logger.setDrawHook([] { throw std::bad_alloc(); });
    {
      CacheLogger::Using scope(&logger);
      logger.downloadingArtifact("https://r/a.jar");
      auto deadline = std::chrono::steady_clock::now() + 10s;
      while (!logger.drawingFailed() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
      }
      EXPECT_TRUE(logger.drawingFailed());
      // The events still arrive, and stop joins the ended thread.
      logger.downloadedArtifact("https://r/a.jar", true);
    }
    logger.setDrawHook(nullptr);
    CacheLogger::Using again(&logger);
    EXPECT_FALSE(logger.drawingFailed());
  }
}

// Sets the window size of the pty whose master side is fd.
void resizePty(int fd, int columns, int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ASSERT_EQ(::ioctl(fd, TIOCSWINSZ, &size), 0);
}

// The window size is read at every frame: after a resize, the lines are cut to the new width
// and the frame goes back over the rows the narrower window reflowed the old lines onto.
TEST(RefreshLoggerTest, TerminalFormRedrawsWithinTheWindowAndClearsAtTheEnd) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  resizePty(master, 40, 10);
  const std::string url = "https://repo.example/org/x/a/1.0/a-1.0.jar";  // 42 columns
  std::string seen, resized, cleared;
  {
    RefreshLogger::Options options;
    options.terminal = true;
    RefreshLogger logger(slave, options);
    logger.init();
    logger.downloadingArtifact(url);
    logger.downloadingArtifact(url + ".sha1");  // checksums are not shown
    logger.downloadLength(url, 1000);
    logger.downloadProgress(url, 500);
    seen = readUntil(master,
                     [](const std::string& s) { return s.find("50.0%") != std::string::npos; });
    resizePty(master, 20, 10);
    // The pty turns "\n" into "\r\n".
    const std::string narrow =
        "\r\x1b[3Ahttps://repo.exampl\u2026\x1b[K\r\n   50.0% [#####     \x1b[K";
    resized = readUntil(master,
                        [&](const std::string& s) { return s.find(narrow) != std::string::npos; });
    EXPECT_NE(resized.find(narrow), std::string::npos) << resized;
    logger.downloadedArtifact(url, true);
    logger.stop();
    cleared = readUntil(
        master, [](const std::string& s) { return s.ends_with("\x1b[K\x1b[1A"); }, 2s);
  }
  ::close(master);
  ::close(slave);
  EXPECT_NE(
      seen.find(
          "https://repo.example/org/x/a/1.0/a-1.0.\u2026\x1b[K\r\n   50.0% [#####     ] 500B ("),
      std::string::npos)
      << seen;
  EXPECT_EQ((seen + resized + cleared).find(".sha1"), std::string::npos);
  EXPECT_EQ((seen + resized + cleared).find("\x1b[J"), std::string::npos);
  EXPECT_TRUE(cleared.ends_with("\r\x1b[1A\x1b[K\r\n\x1b[K\x1b[1A")) << cleared;
  EXPECT_EQ(seen.find("Downloading"), std::string::npos);
}

// A server slow to answer: the download is shown from its request on, in both forms, not only
// once the first bytes arrive.
TEST(RefreshLoggerTest, ShowsADownloadWhileTheServerHasNotAnsweredYet) {
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal form" : "line form");
    testing::TempDir tmp;
    testing::FixtureRepo repo(tmp.path() / "repo");
    std::string jar = repo.addFile("a/b/1/b-1.jar", "x");
    testing::LoopbackHttpServer server(repo.root());
    server.hold("/" + jar);
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    RefreshLogger::Options options;
    options.terminal = terminal;
    auto logger = std::make_shared<RefreshLogger>(slave, options);
    CacheSettings settings;
    settings.location = tmp.path() / "cache";
    const std::string url = server.url() + "/" + jar;
    // The pty turns "\n" into "\r\n".
    const std::string shown =
        terminal ? url + "\x1b[K\r\n         [          ] 0B (" : "Downloading " + url + "\r\n";
    std::string seen;
    {
      std::thread fetch([&] {
        FileCache cache(settings, logger);
        CacheLogger::Using scope(logger.get());
        EXPECT_TRUE(cache.file(url).isSuccess());
      });
      seen = readUntil(master,
                       [&](const std::string& s) { return s.find(shown) != std::string::npos; });
      server.release();
      fetch.join();
    }
    ::close(master);
    ::close(slave);
    EXPECT_NE(seen.find(shown), std::string::npos) << seen;
  }
}

TEST(RefreshLoggerTest, ChoosesTheTerminalFormOnlyOnAPlainTerminal) {
  struct Case {
    bool tty;
    EnvMap env;
    bool terminal;
  };
  const Case cases[] = {
      {true, {}, true},
      {false, {}, false},
      {true, {{"CI", ""}}, false},
      {true, {{"INSIDE_EMACS", "29.1,comint"}}, false},
      {true, {{"COURSIER_NO_TERM", "1"}}, false},
      {true, {{"COURSIER_PROGRESS", "false"}}, false},
      {true, {{"COURSIER_PROGRESS", "0"}}, false},
      {true, {{"COURSIER_PROGRESS", "disable"}}, false},
      {true, {{"COURSIER_PROGRESS", "true"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env.empty() ? "(empty)" : c.env.begin()->first + "=" + c.env.begin()->second);
    EXPECT_EQ(RefreshLogger::useTerminalForm(c.tty, c.env), c.terminal);
  }
}

}  // namespace
}  // namespace vorn::resolver
