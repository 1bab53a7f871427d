// The download progress on standard error: a redrawn area of two lines per running download
// on a terminal, one line per event otherwise. Checksum files are not shown.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "resolver/cache/CacheLogger.hpp"
#include "shared/EnvMap.hpp"

namespace vorn::resolver {

class RefreshLogger : public CacheLogger {
 public:
  struct Options {
    bool terminal = false;  // redraw in place; otherwise one line per event
    int width = 80;         // columns when the terminal does not say (it is asked each frame)
    std::chrono::milliseconds refreshInterval{20};
    std::chrono::milliseconds stillDownloadingAfter{5000};  // line form's "Still downloading:"
  };

  // Writes to the file descriptor (standard error: 2). The descriptor is not owned.
  RefreshLogger(int fd, Options options);
  ~RefreshLogger() override;  // stops the drawing thread

  // Default settings: terminal form when fd 2 is a tty and none of CI, INSIDE_EMACS,
  // COURSIER_NO_TERM is set nor COURSIER_PROGRESS is false/0/disable.
  static std::shared_ptr<RefreshLogger> create(const EnvMap& env);
  // The terminal-form rule of create, for a stderr that is or is not a tty.
  static bool useTerminalForm(bool stderrIsTty, const EnvMap& env);

  void init() override;
  void stop() override;
  void downloadingArtifact(const std::string& url) override;
  void downloadLength(const std::string& url, int64_t total) override;
  void downloadProgress(const std::string& url, int64_t downloaded) override;
  void downloadedArtifact(const std::string& url, bool success) override;

  // The two lines of one running download in the terminal form (no line breaks): the URL cut
  // to width with "…", then "  " + "%5.1f%%" + " [##########] " + size + " (rate / s)".
  static std::pair<std::string, std::string> progressLines(const std::string& url,
                                                           int64_t downloaded,
                                                           std::optional<int64_t> total,
                                                           double bytesPerSecond, int width);
  // "512B", "1.5 KiB", "3.4 MiB", "1.2 GiB".
  static std::string byteCount(double bytes);

  // Runs hook on the drawing thread before each periodic redraw or report; an exception from
  // it ends the drawing (as any failure to draw does) and nothing else. For tests.
  void setDrawHook(std::function<void()> hook);
  // True when the drawing thread has ended by an error since init.
  bool drawingFailed() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vorn::resolver
