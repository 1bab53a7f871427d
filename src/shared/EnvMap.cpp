#include "shared/EnvMap.hpp"

#include <cstring>

namespace vorn {

EnvMap::EnvMap(std::initializer_list<Entry> entries) {
  for (const auto& [name, value] : entries) set(name, value);
}

const std::string* EnvMap::find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

const std::string* EnvMap::findNonEmpty(std::string_view name) const {
  const std::string* value = find(name);
  return value && !value->empty() ? value : nullptr;
}

void EnvMap::set(std::string name, std::string value) {
  if (auto it = index_.find(std::string_view(name)); it != index_.end()) {
    entries_[it->second].second = std::move(value);
    return;
  }
  // Runs before the append: the current size is the new entry's position, and name is still intact
  // to be copied.
  index_.emplace(name, entries_.size());
  entries_.emplace_back(std::move(name), std::move(value));
}

bool EnvMap::erase(std::string_view name) {
  auto it = index_.find(name);
  if (it == index_.end()) return false;
  std::size_t at = it->second;
  index_.erase(it);
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
  // Entries behind the gap moved down by one; after erasing B from A, B, C, the index of C goes
  // from 2 to 1.
  for (std::size_t i = at; i < entries_.size(); ++i) index_[entries_[i].first] = i;
  return true;
}

bool operator==(const EnvMap& a, const EnvMap& b) {
  // Names are unique, so with equal sizes a one-way lookup is enough.
  if (a.size() != b.size()) return false;
  for (const auto& [name, value] : a.entries_) {
    const std::string* other = b.find(name);
    if (!other || *other != value) return false;
  }
  return true;
}

EnvMap EnvMap::fromEntries(const char* const* entries) {
  EnvMap env;
  for (const char* const* p = entries; p && *p; ++p) {
    std::string_view entry(*p);
    auto eq = entry.find('=');
    // An entry without "=" is malformed; the C library ignores it too.
    if (eq == std::string_view::npos) continue;
    std::string name(entry.substr(0, eq));
    // With duplicates, getenv sees the first one.
    if (env.contains(name)) continue;
    env.set(std::move(name), std::string(entry.substr(eq + 1)));
  }
  return env;
}

}  // namespace vorn
