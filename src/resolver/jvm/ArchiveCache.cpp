#include "resolver/jvm/ArchiveCache.hpp"

#include "platform/FileSystem.hpp"
#include "resolver/cache/CacheLock.hpp"
#include "resolver/cache/CachePath.hpp"
#include "resolver/cache/FileCache.hpp"
#include "resolver/jvm/ArchiveExtract.hpp"
#include "shared/Error.hpp"

namespace vorn::resolver {

namespace fs = std::filesystem;

namespace {

// Whether dir holds an unpacked archive. A folder left with nothing visible (its content
// deleted by hand, say a Java home removed to reclaim space) is unpacked again rather than
// handed out empty, which would fail every later run until the user found and removed it.
bool isUnpacked(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return false;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    if (!it->path().filename().string().starts_with(".")) return true;
  return false;
}

}  // namespace

ArchiveCache::ArchiveCache(FileCache& cache, fs::path location)
    : cache_(cache), location_(std::move(location)) {}

ArchiveCache::ArchiveCache(FileCache& cache)
    : ArchiveCache(cache, cache.settings().archiveLocation) {}

fs::path ArchiveCache::localDir(const std::string& url) const {
  return CachePath::localFile(location_, url);
}

fs::path ArchiveCache::get(const ArchiveDescriptor& archive) {
  fs::path dir = localDir(archive.url);
  if (isUnpacked(dir)) return dir;

  const std::string name = dir.filename().string();
  const fs::path parent = dir.parent_path();
  platform::createDirectories(parent);
  auto lock = CacheLock::acquire(parent / (name + ".lock"));
  // Another process may have finished it while this one waited for the lock.
  if (isUnpacked(dir)) return dir;

  auto downloaded = cache_.file(archive.url);
  if (auto* failure = downloaded.failure()) throw RuntimeError(failure->error);

  const fs::path part = parent / ("." + name + ".part");
  // A leftover of an interrupted run: its holder is gone, since this one holds the lock.
  ArchiveExtract::removeTree(part);
  try {
    ArchiveExtract::extract(downloaded.get(), archive.type, part);
    // coursier-based tools sharing this cache take a folder whose time differs from its
    // archive's for a stale unpacking and unpack it again, even while a daemon runs from it.
    platform::copyModificationTime(downloaded.get(), part);
    // What is left of an emptied folder: hidden entries at most.
    ArchiveExtract::removeTree(dir);
    platform::renamePath(part, dir);
  } catch (...) {
    try {
      ArchiveExtract::removeTree(part);
    } catch (const std::exception&) {
      // The original error says more than a failed clean-up; the next run removes it.
    }
    throw;
  }
  if (onUnpacked_) onUnpacked_(dir);
  return dir;
}

}  // namespace vorn::resolver
