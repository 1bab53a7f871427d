// Small helpers of the runtime-provisioning tests: a unique temporary folder per test, a cache
// environment that points every resolver location into it, and the message of a failure.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/Subprocess.hpp"
#include "shared/EnvMap.hpp"
#include "shared/Error.hpp"

namespace vorn::testing {

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    auto base = std::filesystem::temp_directory_path();
    path_ = base / ("vorn-jvm-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
                    "-" + std::to_string(std::rand()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    path_ = std::filesystem::canonical(path_);
  }
  ~TempDir() { removeTree(path_); }
  // Removes a tree that may hold read-only folders (unpacked runtimes do).
  static void removeTree(const std::filesystem::path& path) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->is_directory() && !it->is_symlink())
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& sub) const { return path_ / sub; }

 private:
  std::filesystem::path path_;
};

// An environment whose resolver caches, home and configuration all live under root.
inline EnvMap cacheEnv(const std::filesystem::path& root) {
  return EnvMap{
      {"COURSIER_CACHE", (root / "cache" / "v1").string()},
      {"COURSIER_ARCHIVE_CACHE", (root / "cache" / "arc").string()},
      {"HOME", (root / "home").string()},
      {"COURSIER_CONFIG_DIR", (root / "config").string()},
      {"COURSIER_PROGRESS", "false"},
      {"PATH", "/usr/bin:/bin"},
  };
}

inline std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void spit(const std::filesystem::path& file, const std::string& content) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << content;
}

// The child's exit code; a child still running after the limit is killed and gives -1.
inline int waitWithDeadline(platform::Subprocess& child,
                            std::chrono::seconds limit = std::chrono::seconds(60)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto code = child.tryWait()) return *code;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  child.terminate(true);
  child.wait();
  return -1;
}

// The message of the Error that `f` throws, or "(no error)".
template <class F>
std::string errorOf(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.message().value_or("");
  }
  return "(no error)";
}

}  // namespace vorn::testing
