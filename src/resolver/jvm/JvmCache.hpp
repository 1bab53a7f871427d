// Java runtimes by JVM id: the index names the archive, the archive cache unpacks it, and the
// Java home is the one folder at the root of what was unpacked.
#pragma once

#include <filesystem>
#include <string>

#include "resolver/jvm/ArchiveCache.hpp"
#include "resolver/jvm/JvmIndex.hpp"

namespace vorn::resolver {

class JvmCache {
 public:
  // Looks ids up in index for os/arch and unpacks through archives (not owned).
  JvmCache(ArchiveCache& archives, JvmIndex index, std::string os, std::string arch);

  // The Java home of the newest runtime matching id, downloaded and unpacked when needed.
  // Throws RuntimeError: the id, lookup and descriptor errors of JvmId/JvmIndex, download and
  // unpacking errors, and those of javaHomeIn.
  std::filesystem::path get(const std::string& id);

  // The single non-hidden entry of dir, which must be a folder (its "Contents/Home" on
  // darwin when present). Throws RuntimeError "<dir> is empty (from <url>)" or "Unexpected
  // content at the root of <dir>: a, b".
  static std::filesystem::path javaHomeIn(const std::filesystem::path& dir, const std::string& url,
                                          const std::string& os);

  const JvmIndex& index() const { return index_; }

 private:
  ArchiveCache& archives_;
  JvmIndex index_;
  std::string os_;
  std::string arch_;
};

}  // namespace vorn::resolver
