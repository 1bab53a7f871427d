// An environment: variable names to values, iterated in insertion order (the order is visible
// in child environments and in records sent to the daemon). Replacing a value keeps its place.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vorn {

class EnvMap {
 public:
  using Entry = std::pair<std::string, std::string>;
  using const_iterator = std::vector<Entry>::const_iterator;

  EnvMap() = default;
  EnvMap(std::initializer_list<Entry> entries);

  // The value of `name`, or nullptr when absent. The pointer lives until the next change.
  const std::string* find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  // The value of `name` when it is set and not empty, else nullptr: a variable set to "" counts
  // as unset.
  const std::string* findNonEmpty(std::string_view name) const;
  // Inserts at the end, or replaces the value in place when the name is present.
  void set(std::string name, std::string value);
  // Removes `name`; returns whether it was present. Later entries keep their order.
  bool erase(std::string_view name);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  const std::vector<Entry>& entries() const { return entries_; }

  // Same names with the same values; order does not matter.
  friend bool operator==(const EnvMap& a, const EnvMap& b);

  // The "NAME=value" entries of a null-terminated array such as environ, in its order; an
  // entry without "=" is left out and, of a name given twice, the first value is kept, as getenv
  // has it. A null array is empty.
  static EnvMap fromEntries(const char* const* entries);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index_;
};

}  // namespace vorn
