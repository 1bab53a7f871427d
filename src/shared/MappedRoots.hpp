// Known root directories, each with a key, that path texts abbreviate as "$KEY/rest". The list
// is per thread and empty unless a scope installs one; the launcher never does, so its path
// texts are plain absolute texts.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/AbsolutePath.hpp"

namespace vorn::MappedRoots {

using Roots = std::vector<std::pair<std::string, AbsolutePath>>;  // (key, root), in order

// This thread's list of (key, root) pairs.
const Roots& get();

// "$KEY" or "$KEY/rest" for a path under the first root (by whole segments) that holds it,
// else the path's absolute text.
std::string encodeKnownRootsInPath(const AbsolutePath& path);

// A text "$KEY" or "$KEY/rest" with a known key becomes the root's text plus the rest; any other
// text comes back unchanged. The key must be followed by "/" or the end of the text.
std::string decodeKnownRootsInPath(std::string_view text);

// Installs `roots` as this thread's list while it lives; threads started meanwhile keep the
// empty list (as with BuildCtx, nothing in the launcher installs one). Scopes nest.
class Scoped {
 public:
  explicit Scoped(Roots roots);
  ~Scoped();
  Scoped(const Scoped&) = delete;
  Scoped& operator=(const Scoped&) = delete;

 private:
  Roots roots_;
  const Roots* previous_;
};

}  // namespace vorn::MappedRoots
