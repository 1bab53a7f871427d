/*
 * Shortens absolute paths to "$KEY/rest" and expands them back, through a per-thread pointer to a
 * list that a live Scoped object owns. Both directions take the first matching entry, so list
 * order decides when roots nest. Scoped objects must end in reverse order of creation, on the
 * thread that made them, because each puts back the pointer it found.
 */
#include "shared/MappedRoots.hpp"

namespace vorn::MappedRoots {

namespace {

thread_local const Roots* tlsRoots = nullptr;

const Roots& processRoots() {
  static const Roots empty;
  return empty;
}

}  // namespace

const Roots& get() { return tlsRoots ? *tlsRoots : processRoots(); }

std::string encodeKnownRootsInPath(const AbsolutePath& path) {
  for (const auto& [key, root] : get()) {
    if (!path.startsWith(root)) continue;
    if (path == root) return "$" + key;
    return "$" + key + "/" + path.path().lexically_relative(root.path()).generic_string();
  }
  return path.path().generic_string();
}

std::string decodeKnownRootsInPath(std::string_view text) {
  if (!text.starts_with('$')) return std::string(text);
  std::string_view rest = text.substr(1);
  for (const auto& [key, root] : get()) {
    if (!rest.starts_with(key)) continue;
    std::string_view tail = rest.substr(key.size());
    // "$WX/a" is not under the key "W": the key ends at a slash or at the end.
    if (!tail.empty() && tail.front() != '/') continue;
    std::string base = root.path().generic_string();
    if (base == "/" && !tail.empty()) return std::string(tail);  // no "//a" under the root
    return base + std::string(tail);
  }
  return std::string(text);
}

// The pointer targets the member, since the parameter is gone once the constructor returns.
Scoped::Scoped(Roots roots) : roots_(std::move(roots)), previous_(tlsRoots) { tlsRoots = &roots_; }

Scoped::~Scoped() { tlsRoots = previous_; }

}  // namespace vorn::MappedRoots
