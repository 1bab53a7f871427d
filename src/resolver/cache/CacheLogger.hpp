// The events a download cache reports while it works, called from the thread that asked for
// the files (several caches may share a logger across threads, so an implementation must be
// thread-safe). A method may throw: that download is aborted and the error handed back to the
// caller. Every method does nothing by default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vorn::resolver {

class CacheLogger {
 public:
  virtual ~CacheLogger() = default;

  virtual void init() {}  // before a task that may download
  virtual void stop() {}  // after it; clears anything still drawn
  virtual void downloadingArtifact(const std::string& /*url*/) {}
  virtual void downloadLength(const std::string& /*url*/, int64_t /*total*/) {}
  virtual void downloadProgress(const std::string& /*url*/, int64_t /*downloaded*/) {}
  virtual void downloadedArtifact(const std::string& /*url*/, bool /*success*/) {}

  // Calls init() now and stop() when it goes out of scope (also on an error).
  class Using {
   public:
    explicit Using(CacheLogger* logger) : logger_(logger) {
      if (logger_) logger_->init();
    }
    ~Using() {
      if (logger_) logger_->stop();
    }
    Using(const Using&) = delete;
    Using& operator=(const Using&) = delete;

   private:
    CacheLogger* logger_;
  };
};

}  // namespace vorn::resolver
