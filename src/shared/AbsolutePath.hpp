// An absolute filesystem path, lexically normalised ("." and ".." folded, no trailing slash
// except for the root). A relative path is refused, so holders never depend on the cwd.
#pragma once

#include <compare>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorn {

class AbsolutePath {
 public:
  // Throws InvalidArgument "Path is not absolute: <path>" for a relative path.
  explicit AbsolutePath(const std::filesystem::path& path);

  // `text` as a path: unchanged when absolute, else joined to `base`; normalised either way.
  static AbsolutePath resolve(const AbsolutePath& base, std::string_view text);

  const std::filesystem::path& path() const { return path_; }
  // The path text, "/a/b" ("/" for the root).
  std::string string() const { return path_.string(); }
  std::string toString() const { return string(); }
  // The last segment ("" for the root) and the parent (the root is its own parent).
  std::string fileName() const { return path_.filename().string(); }
  AbsolutePath parent() const;
  // This path joined with a relative (or absolute, which replaces it) path.
  AbsolutePath operator/(const std::filesystem::path& sub) const;
  // Whether this path starts with `root` by whole segments (a path starts with itself).
  bool startsWith(const AbsolutePath& root) const;

  operator const std::filesystem::path&() const { return path_; }  // NOLINT: a path, by design
  bool operator==(const AbsolutePath&) const = default;
  std::strong_ordering operator<=>(const AbsolutePath& o) const { return path_ <=> o.path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vorn
