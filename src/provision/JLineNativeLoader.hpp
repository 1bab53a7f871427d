// The native terminal library that the launcher carries among its built-in resources: where it
// is extracted in the user's cache (once per library version, shared by every launcher of the
// user), how it gets there without two launchers clobbering each other, and its once-per-process
// loading. A build that carries no library for the running platform loads nothing: the terminal
// size is asked of the kernel directly and needs none.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "shared/AbsolutePath.hpp"
#include "shared/EnvMap.hpp"

namespace vorn {

class JLineNativeLoader {
 public:
  // The locations for this library version, from the process environment, the "os.name" and
  // "user.home" system properties and the running machine. Touches no file. Throws
  // InvalidArgument "Path is not absolute: <path>" for a relative XDG_CACHE_HOME.
  explicit JLineNativeLoader(const std::string& version);
  // The same from given inputs: `platformFolder` as platformFolder() names it.
  JLineNativeLoader(const std::string& version, const std::string& osName, const EnvMap& env,
                    const std::string& home, std::string platformFolder);

  // <cache root>/vorn/jline/<version>
  const AbsolutePath& vornJLineNativeDir() const { return vornJLineNativeDir_; }
  // vornJLineNativeDir()/<platform folder>/<library file name>
  const AbsolutePath& vornJLineNativeLibLocation() const { return vornJLineNativeLibLocation_; }
  // "org/jline/nativ/<platform folder>/<library file name>"
  std::string resourceName() const;

  // Moves a file into place without replacing one (platform::moveWithoutReplacing's contract).
  using Mover = std::function<void(const std::filesystem::path& from,
                                   const std::filesystem::path& to, bool atomic)>;

  // Extracts the carried library to vornJLineNativeLibLocation(): writes it to a temporary
  // sibling "<file name>-<random UUID>", then moves that into place unless another launcher
  // got there first (a target that exists by the move counts as success); the temporary file
  // is removed in every case. Throws RuntimeError "Native library resource not found: <name>"
  // when the build does not carry it, IoError for an unwritable folder, RuntimeError caused by
  // the denial when the move is refused and no target exists, the move's error otherwise.
  void loadSlow() const;
  void loadSlow(const Mover& move) const;

  // Extracts (when no file is at the location yet), sets the system properties
  // "library.jline.path" (the version folder) and "library.jline.name" (the file name) and
  // loads the library, once per process; a failed attempt is tried again by the next call.
  // Does nothing when this build carries no library for the running platform. Throws what the
  // constructor, loadSlow or the loading throw.
  static void initJLineNative();
  // The same, always under the lock: the flag is tested again inside.
  static void doInitJLineNative();
  // Whether the library has been loaded in this process.
  static bool initialized();

  // The resource layout's folder for a machine: "<Linux|Mac|FreeBSD|Windows>/<processor>",
  // the processor one of x86_64, x86, arm64, armv7, armv6, arm, ppc64 (else uname's own name).
  static std::string platformFolder(const std::string& system, const std::string& machine);
  static std::string currentPlatformFolder();
  // "libjlinenative.so"; "libjlinenative.jnilib" for a Mac folder, "jlinenative.dll" for Windows.
  static std::string libraryFileName(const std::string& platformFolder);
  // UserProfile/.cache on Windows; else XDG_CACHE_HOME when set (it must be absolute), else
  // <home>/.cache.
  static AbsolutePath cacheRoot(const std::string& osName, const EnvMap& env,
                                const std::string& home);

 private:
  static std::string resourceNameFor(const std::string& platformFolder);
  void writeAndMove(const std::filesystem::path& temporary, const std::filesystem::path& target,
                    const Mover& move) const;

  std::string platformFolder_;
  std::string libraryFileName_;
  AbsolutePath vornJLineNativeDir_;
  AbsolutePath vornJLineNativeLibLocation_;
};

}  // namespace vorn
