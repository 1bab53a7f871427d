/*
 * Shows running downloads either as two-line blocks redrawn in place on a terminal or as plain
 * lines of text. The download events only update the shared State under its mutex, except that the
 * line form also writes its start and end messages at once. A background thread, started by init
 * and joined by stop, wakes at intervals and draws from that State. Lengths and byte counts
 * therefore appear with the next frame or report, not when they arrive.
 */
#include "resolver/cache/RefreshLogger.hpp"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/FileIo.hpp"
#include "platform/Terminal.hpp"
#include "resolver/cache/CachePath.hpp"
#include "resolver/cache/ProgressArea.hpp"
#include "shared/Error.hpp"
#include "shared/Utf8.hpp"

namespace vorn::resolver {
namespace {

using Clock = std::chrono::steady_clock;

// Progress output is best effort: a terminal that refuses it must not stop a download.
void writeAll(int fd, const std::string& text) {
  // Only Error is swallowed; another exception, such as a failed allocation, goes on to the
  // caller.
  try {
    platform::writeAllToFd(fd, text, "progress output");
  } catch (const Error&) {
  }
}

}  // namespace

// Shared by the threads that report events and the drawing thread, which holds a plain pointer to
// it, so it must outlive that thread.
struct RefreshLogger::State {
  struct Download {
    std::string url;
    int64_t downloaded = 0;
    // Empty until downloadLength reports a size.
    std::optional<int64_t> total;
    Clock::time_point start;
  };

  int fd;
  Options options;
  std::mutex mutex;
  std::condition_variable wake;
  std::vector<Download> running;  // in start order
  ProgressArea area;
  bool drawn = false;  // the area holds lines
  // True from init until stop has finished.
  bool active = false;
  bool stopping = false;
  bool drawFailed = false;  // the drawing thread ended by an error
  // When the line form last had something to say: a start, an end or a report. The next report is
  // timed from here.
  Clock::time_point lastNews = Clock::now();
  std::thread thread;
  std::function<void()> drawHook;  // run before each redraw (tests)

  // The pointer goes into the vector, so use it only while the mutex is held: a start or an end
  // may move the elements.
  Download* find(const std::string& url) {
    for (auto& d : running)
      if (d.url == url) return &d;
    return nullptr;
  }

  // The terminal's size now (it may change at any frame), or the configured width.
  std::pair<int, int> size() const {
    if (auto now = platform::windowSize(fd)) return {now->columns, now->rows};
    // Zero rows means the height is unknown, which lifts the limit on lines.
    return {options.width, 0};
  }

  // Terminal form: replaces the drawn area with the current lines. Called with the mutex held.
  void redraw() {
    // A screen of 24 rows takes 12 downloads. A single row still takes one, whose second line is
    // then cut by ProgressArea::frame.
    auto [columns, rows] = size();
    // As many downloads as the screen holds with both their lines.
    std::size_t fits = rows > 0 ? std::max(1, rows / 2) : running.size();
    std::vector<std::string> lines;
    auto now = Clock::now();
    for (std::size_t i = 0; i < running.size() && i < fits; ++i) {
      const auto& d = running[i];
      double seconds = std::chrono::duration<double>(now - d.start).count();
      // The average since the download started, not the current speed; the test avoids dividing by
      // zero in a first frame.
      double rate = seconds > 0 ? static_cast<double>(d.downloaded) / seconds : 0;
      auto [first, second] = progressLines(d.url, d.downloaded, d.total, rate, columns);
      lines.push_back(std::move(first));
      lines.push_back(std::move(second));
    }
    std::string out = area.frame(lines, columns, rows);
    if (!out.empty()) writeAll(fd, out);
    // Stays true after the last download ends, so the loop calls once more with no lines, which
    // erases the old ones.
    drawn = !lines.empty();
  }

  void clear() {
    if (drawn) writeAll(fd, area.clear(size().first));
    // A fresh area forgets the old rows, so the next frame does not move the cursor up over
    // unrelated output.
    area = ProgressArea();
    drawn = false;
  }

  // Line form: the periodic "Still downloading:" report. Called with the mutex held.
  void reportStillRunning() {
    std::string out = "Still downloading:\n";
    for (const auto& d : running) {
      // Stays empty for an unknown or zero total. 512 of 2048 bytes gives "(25.00 %, 512 / 2048)",
      // an unknown total just "(512)".
      char pct[32] = "";
      if (d.total && *d.total > 0) {
        std::snprintf(pct, sizeof pct, "%.2f %%, ",
                      100.0 * static_cast<double>(d.downloaded) / static_cast<double>(*d.total));
      }
      out += d.url + " (" + pct + std::to_string(d.downloaded) +
             (d.total ? " / " + std::to_string(*d.total) : "") + ")\n";
    }
    writeAll(fd, out);
  }

  // The drawing thread's body. Nothing may leave a thread: a failure to draw (no memory for
  // the lines, say) ends the drawing, and the downloads go on without it.
  void loop() noexcept {
    try {
      drawUntilStopped();
    } catch (...) {
      // Unwinding has already released the lock taken in drawUntilStopped, so taking it again here
      // cannot deadlock.
      std::lock_guard lock(mutex);
      drawFailed = true;
    }
  }

  void drawUntilStopped() {
    std::unique_lock lock(mutex);
    while (!stopping) {
      auto interval = options.terminal ? options.refreshInterval : std::chrono::milliseconds(100);
      // Releases the mutex while waiting, which is when events get in. An early wakeup does no
      // harm: at worst a frame comes sooner.
      wake.wait_for(lock, interval);
      if (stopping) break;
      // Runs with the mutex held, so the hook must not call back into methods of the logger that
      // lock it.
      if (drawHook) drawHook();
      if (options.terminal) {
        if (!running.empty() || drawn) redraw();
      } else if (!running.empty() && Clock::now() - lastNews >= options.stillDownloadingAfter) {
        reportStillRunning();
        lastNews = Clock::now();
      }
    }
  }
};

RefreshLogger::RefreshLogger(int fd, Options options) : state_(std::make_unique<State>()) {
  state_->fd = fd;
  state_->options = options;
}

// The thread must be joined before State goes away; stop does nothing if the logger is not active.
RefreshLogger::~RefreshLogger() { stop(); }

void RefreshLogger::setDrawHook(std::function<void()> hook) {
  std::lock_guard lock(state_->mutex);
  state_->drawHook = std::move(hook);
}

bool RefreshLogger::drawingFailed() const {
  std::lock_guard lock(state_->mutex);
  return state_->drawFailed;
}

bool RefreshLogger::useTerminalForm(bool stderrIsTty, const EnvMap& env) {
  if (!stderrIsTty) return false;
  // Being set is enough, whatever the value. COURSIER_PROGRESS is compared exactly, so "False"
  // does not turn the terminal form off.
  for (const char* name : {"CI", "INSIDE_EMACS", "COURSIER_NO_TERM"}) {
    if (env.contains(name)) return false;
  }
  const std::string* progress = env.find("COURSIER_PROGRESS");
  return !progress || (*progress != "false" && *progress != "0" && *progress != "disable");
}

std::shared_ptr<RefreshLogger> RefreshLogger::create(const EnvMap& env) {
  bool terminal = useTerminalForm(platform::isTerminal(2), env);
  Options options;
  options.terminal = terminal;
  return std::make_shared<RefreshLogger>(2, options);
}

void RefreshLogger::init() {
  std::lock_guard lock(state_->mutex);
  // Calls are not counted: a second init changes nothing, and the first stop ends the display for
  // both.
  if (state_->active) return;
  state_->active = true;
  state_->stopping = false;
  state_->drawFailed = false;
  state_->lastNews = Clock::now();
  State* s = state_.get();
  state_->thread = std::thread([s] { s->loop(); });
}

void RefreshLogger::stop() {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->active) return;
    state_->stopping = true;
  }
  state_->wake.notify_all();
  // Joined without the mutex, because the thread needs it to see stopping and leave. Clearing
  // comes after the join, so no later frame can redraw the erased area.
  if (state_->thread.joinable()) state_->thread.join();
  std::lock_guard lock(state_->mutex);
  if (state_->options.terminal) state_->clear();
  state_->running.clear();
  state_->active = false;
}

void RefreshLogger::downloadingArtifact(const std::string& url) {
  // Checksum files are never listed, so later length and progress events for them find no entry
  // and are ignored.
  if (CachePath::isChecksumFile(url)) return;
  std::lock_guard lock(state_->mutex);
  // A URL already listed keeps its start time and byte count.
  if (!state_->find(url)) state_->running.push_back({url, 0, std::nullopt, Clock::now()});
  state_->lastNews = Clock::now();
  if (!state_->options.terminal) writeAll(state_->fd, "Downloading " + url + "\n");
}

void RefreshLogger::downloadLength(const std::string& url, int64_t total) {
  std::lock_guard lock(state_->mutex);
  if (auto* d = state_->find(url)) d->total = total;
}

void RefreshLogger::downloadProgress(const std::string& url, int64_t downloaded) {
  std::lock_guard lock(state_->mutex);
  if (auto* d = state_->find(url)) d->downloaded = downloaded;
}

void RefreshLogger::downloadedArtifact(const std::string& url, bool success) {
  if (CachePath::isChecksumFile(url)) return;
  std::lock_guard lock(state_->mutex);
  auto& r = state_->running;
  r.erase(std::remove_if(r.begin(), r.end(), [&](const auto& d) { return d.url == url; }), r.end());
  state_->lastNews = Clock::now();
  if (!state_->options.terminal) {
    writeAll(state_->fd, (success ? "Downloaded " : "Failed to download ") + url + "\n");
  }
}

// For 1536 of 4096 bytes at 2048 per second the second line reads "   37.5% [###       ] 1.5 KiB
// (2.0 KiB / s)". Only the URL is fitted to the width here.
std::pair<std::string, std::string> RefreshLogger::progressLines(const std::string& url,
                                                                 int64_t downloaded,
                                                                 std::optional<int64_t> total,
                                                                 double bytesPerSecond, int width) {
  std::string first = url;
  // At least two columns, which leaves room for one character and the ellipsis.
  std::size_t maxColumns = static_cast<std::size_t>(std::max(width, 2));
  if (Utf8::countCodePoints(first) > maxColumns)
    first = std::string(Utf8::firstCodePoints(first, maxColumns - 1)) + "\u2026";
  char pct[16];
  std::string bar(10, ' ');
  if (total && *total > 0) {
    // The clamp keeps the bar fill within its ten characters when more bytes arrive than were
    // announced.
    double ratio =
        std::clamp(static_cast<double>(downloaded) / static_cast<double>(*total), 0.0, 1.0);
    std::snprintf(pct, sizeof pct, "%5.1f%%", 100.0 * ratio);
    // Rounds down, so 99% shows nine marks and the bar is full only at 100%.
    std::fill_n(bar.begin(), static_cast<int>(ratio * 10), '#');
  } else {
    // Six blanks, as wide as "100.0%", keep the bars of all downloads aligned.
    std::snprintf(pct, sizeof pct, "%6s", "");
  }
  std::string second = std::string("  ") + pct + " [" + bar + "] " +
                       byteCount(static_cast<double>(downloaded)) + " (" +
                       byteCount(bytesPerSecond) + " / s)";
  return {first, second};
}

std::string RefreshLogger::byteCount(double bytes) {
  if (bytes < 1024) return std::to_string(static_cast<int64_t>(bytes)) + "B";
  static const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = bytes / 1024;
  int unit = 0;
  // Stops at the last unit, so 2048 TiB stays "2048.0 TiB". 5242880 bytes start as 5120 KiB and
  // become "5.0 MiB" after one more division.
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f %s", value, kUnits[unit]);
  return buf;
}

}  // namespace vorn::resolver
