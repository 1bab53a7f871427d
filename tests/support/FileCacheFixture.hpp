// The fixture of the download-cache tests: a cache, a fixture repository and the loopback
// server in front of it, all in one temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "resolver/cache/CacheLogger.hpp"
#include "resolver/cache/CacheSettings.hpp"
#include "support/FixtureRepo.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/TempDir.hpp"

namespace vorn::testing {

// Everything left in a folder, as relative paths.
inline std::vector<std::string> listing(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  if (!std::filesystem::exists(dir)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), dir).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Records what a progress display would be shown.
class RecordingLogger : public resolver::CacheLogger {
 public:
  void downloadingArtifact(const std::string& url) override { add("downloading " + url); }
  void downloadedArtifact(const std::string& url, bool ok) override {
    add((ok ? "downloaded " : "failed ") + url);
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A download cache in a temporary folder before a loopback server of a fixture repository
// holding one jar; waits between retries are recorded, never slept.
class FileCacheFixture : public ::testing::Test {
 protected:
  FileCacheFixture() : repo_(tmp_.path() / "repo"), server_(repo_.root()) {
    jarPath_ = repo_.addFile("org/x/a/1.0/a-1.0.jar", "the jar bytes");
    settings_.location = tmp_.path() / "cache";
    settings_.sleep = [this](std::chrono::milliseconds d) { waits_.push_back(d); };
  }

  std::string url(const std::string& relative) const { return server_.url() + "/" + relative; }
  // Where the cache keeps a file of the server.
  std::filesystem::path cached(const std::string& relative) const {
    return settings_.location / "http" / ("127.0.0.1%3A" + std::to_string(server_.port())) /
           relative;
  }
  std::vector<std::string> cacheListing() const { return listing(settings_.location); }

  TempDir tmp_;
  FixtureRepo repo_;
  LoopbackHttpServer server_;
  std::string jarPath_;
  resolver::CacheSettings settings_;
  std::vector<std::chrono::milliseconds> waits_;
};

}  // namespace vorn::testing
