// The kinds of archive a JVM index names, and the "<type>+<url>" descriptors that carry them.
#pragma once

#include <optional>
#include <string>

namespace vorn::resolver {

enum class ArchiveType { Zip, Tar, Tgz, Tbz2, Txz, Tzst, Gz, Xz };

// "zip", "tar", "tgz", "tbz2", "txz", "tzst", "gz", "xz"; nullopt for anything else.
std::optional<ArchiveType> parseArchiveType(const std::string& text);
std::string archiveTypeName(ArchiveType type);

struct ArchiveDescriptor {
  ArchiveType type;
  std::string url;
  bool operator==(const ArchiveDescriptor&) const = default;

  // Splits at the first "+". Throws RuntimeError "Malformed url descriptor '<d>'" (no "+")
  // or "Unrecognized archive type '<t>'".
  static ArchiveDescriptor parse(const std::string& descriptor);
};

}  // namespace vorn::resolver
