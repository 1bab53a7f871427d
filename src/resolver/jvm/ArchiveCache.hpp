// Unpacked archives, kept beside the download cache: the archive at a URL is downloaded through
// the download cache and unpacked once into the folder at the URL's escaped path under the
// archive cache root, then reused without any request.
#pragma once

#include <filesystem>
#include <functional>

#include "resolver/jvm/ArchiveType.hpp"

namespace vorn::resolver {

class FileCache;

class ArchiveCache {
 public:
  // Unpacks under location (the archive cache root); downloads through cache. Neither owned.
  ArchiveCache(FileCache& cache, std::filesystem::path location);
  // The archive cache root of the download cache's settings.
  explicit ArchiveCache(FileCache& cache);

  // The folder holding the unpacked archive. An existing folder with visible content is
  // returned at once; else, under the lock "<name>.lock", the archive is downloaded, unpacked
  // into the sibling ".<name>.part", given the archive's modification time (as coursier does,
  // which reuses a folder only while the two times agree) and renamed into place (replacing an
  // emptied folder), so a folder is never seen half unpacked. The folder and its lock are
  // always inside location(). Throws RuntimeError with the download failure's text or the
  // unpacking error (nothing is left), InvalidArgument for a URL CachePath refuses.
  std::filesystem::path get(const ArchiveDescriptor& archive);

  // Where the archive at url is (or would be) unpacked. Throws as CachePath::localFile.
  std::filesystem::path localDir(const std::string& url) const;

  const std::filesystem::path& location() const { return location_; }
  // Called after each unpacking with the folder; tests count unpackings through it.
  void onUnpacked(std::function<void(const std::filesystem::path&)> hook) {
    onUnpacked_ = std::move(hook);
  }

 private:
  FileCache& cache_;
  std::filesystem::path location_;
  std::function<void(const std::filesystem::path&)> onUnpacked_;
};

}  // namespace vorn::resolver
