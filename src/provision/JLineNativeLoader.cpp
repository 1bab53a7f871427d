/*
 * Unpacks the JLine native library carried in the program into a per-user cache folder and loads
 * it, with at most one successful load per process. initJLineNative tests an atomic flag and goes
 * on to doInitJLineNative, which works under a process-wide lock; the constructor settles where
 * the file belongs, and loadSlow puts it there if it is missing. Threads are kept apart by the
 * lock, separate launchers by a uniquely named temporary file that is moved to its final name.
 */
#include "provision/JLineNativeLoader.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <random>
#include <string_view>
#include <system_error>

#include "launcher/BuildInfo.hpp"
#include "platform/ExclusiveFile.hpp"
#include "platform/FileMove.hpp"
#include "platform/Machine.hpp"
#include "platform/NativeLibrary.hpp"
#include "platform/ProcessEnvironment.hpp"
#include "platform/SystemProperties.hpp"
#include "provision/NativeResources.hpp"
#include "shared/Error.hpp"
#include "shared/NonFatal.hpp"
#include "shared/Text.hpp"

namespace vorn {

namespace {

namespace fs = std::filesystem;

bool isWindows(const std::string& osName) {
  return Text::toLowerAscii(osName).starts_with("windows");
}

// A random (version 4) UUID in its usual text form.
std::string randomUuid() {
  std::random_device device;
  std::uniform_int_distribution<int> byte(0, 255);
  unsigned char b[16];
  for (auto& x : b) x = static_cast<unsigned char>(byte(device));
  // These masks set the version and variant bits and keep the other bits random: 0xab becomes 0x4b
  // here, and 0xff becomes 0xbf in b[8].
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  char text[37];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

bool fileExists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::mutex& loaderLock() {
  static std::mutex m;
  return m;
}

std::atomic<bool>& initializedFlag() {
  static std::atomic<bool> flag{false};
  return flag;
}

const std::string kLibraryName = "jlinenative";

// An ordinary failure to remove a temporary file is of no consequence and must not hide an
// error already on its way.
void removeQuietly(const fs::path& file) {
  (void)NonFatal::Try([&] { platform::removeFile(file); });
}

}  // namespace

JLineNativeLoader::JLineNativeLoader(const std::string& version)
    : JLineNativeLoader(version, SystemProperties::get("os.name").value_or(""),
                        platform::readProcessEnvironment(),
                        SystemProperties::get("user.home").value_or(""), currentPlatformFolder()) {}

// Each path builds on the members before it, so the class has to declare them in this order. On
// Linux, home /home/u, version 3.1 and "Linux/x86_64", without XDG_CACHE_HOME, give
// /home/u/.cache/vorn/jline/3.1/Linux/x86_64/libjlinenative.so.
JLineNativeLoader::JLineNativeLoader(const std::string& version, const std::string& osName,
                                     const EnvMap& env, const std::string& home,
                                     std::string platformFolder)
    : platformFolder_(std::move(platformFolder)),
      libraryFileName_(libraryFileName(platformFolder_)),
      vornJLineNativeDir_(cacheRoot(osName, env, home) / "vorn" / "jline" / version),
      vornJLineNativeLibLocation_(vornJLineNativeDir_ / platformFolder_ / libraryFileName_) {}

std::string JLineNativeLoader::resourceName() const { return resourceNameFor(platformFolder_); }

std::string JLineNativeLoader::resourceNameFor(const std::string& platformFolder) {
  return "org/jline/nativ/" + platformFolder + "/" + libraryFileName(platformFolder);
}

// Matches without regard to case, but an unknown name is kept in its own spelling: "Darwin" and
// "aarch64" give "Mac/arm64", "Haiku" and "riscv64" give "Haiku/riscv64".
std::string JLineNativeLoader::platformFolder(const std::string& system,
                                              const std::string& machine) {
  const std::string os = Text::toLowerAscii(system);
  std::string osFolder;
  if (os.starts_with("windows") || os.starts_with("mingw") || os.starts_with("cygwin")) {
    osFolder = "Windows";
  } else if (os == "darwin" || os.starts_with("mac")) {
    osFolder = "Mac";
  } else if (os == "freebsd") {
    osFolder = "FreeBSD";
  } else {
    osFolder = os == "linux" ? "Linux" : system;
  }
  const std::string cpu = Text::toLowerAscii(machine);
  // The order of the tests matters: "arm64" and "armv7l" also start with "arm", so the general arm
  // case has to come after them.
  std::string arch;
  if (cpu == "x86_64" || cpu == "amd64" || cpu == "em64t") {
    arch = "x86_64";
  } else if (cpu == "x86" || cpu == "i386" || cpu == "i486" || cpu == "i586" || cpu == "i686") {
    arch = "x86";
  } else if (cpu == "aarch64" || cpu == "arm64") {
    arch = "arm64";
  } else if (cpu.starts_with("armv7")) {
    arch = "armv7";
  } else if (cpu.starts_with("armv6")) {
    arch = "armv6";
  } else if (cpu.starts_with("arm")) {
    arch = "arm";
  } else if (cpu == "ppc64" || cpu == "ppc64le") {
    arch = "ppc64";
  } else {
    arch = machine;
  }
  return osFolder + "/" + arch;
}

std::string JLineNativeLoader::currentPlatformFolder() {
  const auto& m = platform::machineName();
  return platformFolder(m.system, m.machine);
}

std::string JLineNativeLoader::libraryFileName(const std::string& platformFolder) {
  if (platformFolder.starts_with("Windows/")) return kLibraryName + ".dll";
  // The resources name the macOS library the way Java runtimes long looked for it.
  if (platformFolder.starts_with("Mac/")) return "lib" + kLibraryName + ".jnilib";
  return "lib" + kLibraryName + ".so";
}

// XDG_CACHE_HOME is used as it is, without ".cache", and is not consulted on Windows.
AbsolutePath JLineNativeLoader::cacheRoot(const std::string& osName, const EnvMap& env,
                                          const std::string& home) {
  if (isWindows(osName)) {
    const std::string* profile = env.find("UserProfile");
    return AbsolutePath(fs::path(profile ? *profile : "")) / ".cache";
  }
  if (const std::string* xdg = env.find("XDG_CACHE_HOME")) return AbsolutePath(fs::path(*xdg));
  return AbsolutePath(fs::path(home)) / ".cache";
}

void JLineNativeLoader::loadSlow() const { loadSlow(platform::moveWithoutReplacing); }

void JLineNativeLoader::loadSlow(const Mover& move) const {
  const fs::path target = vornJLineNativeLibLocation_.path();
  // In the target's own folder, so that the move stays within one file system, where it can be
  // atomic; the random part keeps launchers running at once from sharing a name.
  const fs::path temporary = target.parent_path() / (libraryFileName_ + "-" + randomUuid());

  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec)
    throw IoError("Cannot create folder " + target.parent_path().string() + ": " + ec.message());

  try {
    writeAndMove(temporary, target, move);
  } catch (...) {
    removeQuietly(temporary);
    throw;
  }
  // Nothing is left to remove after a successful move, but the file remains when another
  // launcher's library was kept.
  removeQuietly(temporary);
}

void JLineNativeLoader::writeAndMove(const fs::path& temporary, const fs::path& target,
                                     const Mover& move) const {
  const std::string resource = resourceName();
  const auto bytes = NativeResources::find(resource);
  if (!bytes) throw RuntimeError("Native library resource not found: " + resource);
  if (!platform::createFileExclusively(
          temporary, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())))
    throw IoError("Cannot create " + temporary.string() + ": the name is taken");

  if (fileExists(target)) return;  // another launcher won the race
  try {
    // Asks for an atomic move. Finding the target already there counts as success, since its
    // folder is specific to the version and platform.
    move(temporary, target, true);
  } catch (const platform::FileAlreadyExists&) {
  } catch (const platform::AccessDenied& denied) {
    // A launcher of another user may own the folder; what it put there serves us as well.
    if (!fileExists(target)) throw RuntimeError(denied.toString(), std::current_exception());
  } catch (const platform::AtomicMoveNotSupported&) {
    // Without atomic support a plain move is tried. An AccessDenied from this second attempt is
    // not caught by the handler above, since sibling handlers do not cover each other, and goes to
    // loadSlow.
    try {
      move(temporary, target, false);
    } catch (const platform::FileAlreadyExists&) {
    }
  }
}

void JLineNativeLoader::initJLineNative() {
  if (!initializedFlag().load(std::memory_order_acquire)) doInitJLineNative();
}

void JLineNativeLoader::doInitJLineNative() {
  std::lock_guard lock(loaderLock());
  // Another thread may have finished the work while this one waited for the lock.
  if (initializedFlag().load(std::memory_order_acquire)) return;
  // Having no library for this platform is not an error: the flag stays false, and a later call
  // looks again.
  if (!NativeResources::find(resourceNameFor(currentPlatformFolder()))) return;

  JLineNativeLoader loader(Versions::jlineNativeVersion());
  // Existence is the only test; the version in the path keeps a new release from picking up an old
  // file.
  if (!fileExists(loader.vornJLineNativeLibLocation())) loader.loadSlow();
  SystemProperties::set("library.jline.path", loader.vornJLineNativeDir().string());
  SystemProperties::set("library.jline.name", loader.vornJLineNativeLibLocation().fileName());
  platform::loadNativeLibrary(loader.vornJLineNativeLibLocation().path());
  // Set last, so a throw above leaves the flag false and the next call tries again; the release
  // store pairs with the acquire loads, so a thread that sees true also sees the finished setup.
  initializedFlag().store(true, std::memory_order_release);
}

bool JLineNativeLoader::initialized() { return initializedFlag().load(std::memory_order_acquire); }

}  // namespace vorn
