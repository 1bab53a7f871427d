#include "shared/AbsolutePath.hpp"

#include <algorithm>

#include "shared/Error.hpp"

namespace vorn {

namespace {

std::filesystem::path normalise(const std::filesystem::path& p) {
  std::filesystem::path n = p.lexically_normal();
  // "//" and "///" stay as they are under lexical normalisation, yet name the root.
  if (!n.has_relative_path()) return n.root_path();
  // "/a/b/" normalises to "/a/b/" (an empty last segment); drop it.
  if (!n.has_filename()) n = n.parent_path();
  return n;
}

}  // namespace

AbsolutePath::AbsolutePath(const std::filesystem::path& path) {
  if (!path.is_absolute()) throw InvalidArgument("Path is not absolute: " + path.string());
  path_ = normalise(path);
}

AbsolutePath AbsolutePath::resolve(const AbsolutePath& base, std::string_view text) {
  return base / std::filesystem::path(text);
}

AbsolutePath AbsolutePath::parent() const { return AbsolutePath(path_.parent_path()); }

AbsolutePath AbsolutePath::operator/(const std::filesystem::path& sub) const {
  return AbsolutePath(path_ / sub);
}

bool AbsolutePath::startsWith(const AbsolutePath& root) const {
  auto [r, p] = std::mismatch(root.path_.begin(), root.path_.end(), path_.begin(), path_.end());
  return r == root.path_.end();
}

}  // namespace vorn
