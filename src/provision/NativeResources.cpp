/*
 * Scans the table linearly and stops at the first match, so lookup does not depend on the sorting.
 */
#include "provision/NativeResources.hpp"

namespace vorn::NativeResources {

std::optional<std::span<const unsigned char>> find(std::string_view name) {
  for (const Entry& entry : entries())
    if (entry.name == name) return entry.bytes;
  return std::nullopt;
}

}  // namespace vorn::NativeResources
