#include "resolver/jvm/ArchiveCache.hpp"

#include "resolver/cache/CacheLock.hpp"
#include "resolver/cache/CachePath.hpp"
#include "resolver/cache/FileCache.hpp"
#include "resolver/jvm/ArchiveExtract.hpp"
#include "shared/Error.hpp"

namespace vorn::resolver {

namespace fs = std::filesystem;

ArchiveCache::ArchiveCache(FileCache& cache, fs::path location)
    : cache_(cache), location_(std::move(location)) {}

ArchiveCache::ArchiveCache(FileCache& cache)
    : ArchiveCache(cache, cache.settings().archiveLocation) {}

fs::path ArchiveCache::localDir(const std::string& url) const {
  return CachePath::localFile(location_, url);
}

fs::path ArchiveCache::get(const ArchiveDescriptor& archive) {
  fs::path dir = localDir(archive.url);
  if (fs::is_directory(dir)) return dir;

  const std::string name = dir.filename().string();
  const fs::path parent = dir.parent_path();
  fs::create_directories(parent);
  auto lock = CacheLock::acquire(parent / (name + ".lock"));
  // Another process may have finished it while this one waited for the lock.
  if (fs::is_directory(dir)) return dir;

  auto downloaded = cache_.file(archive.url);
  if (auto* failure = downloaded.failure()) throw RuntimeError(failure->error);

  const fs::path part = parent / ("." + name + ".part");
  // A leftover of an interrupted run: its holder is gone, since this one holds the lock.
  ArchiveExtract::removeTree(part);
  try {
    ArchiveExtract::extract(downloaded.get(), archive.type, part);
    fs::rename(part, dir);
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
