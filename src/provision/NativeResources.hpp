// The native libraries the launcher carries as built-in resources, by resource name
// ("org/jline/nativ/Linux/x86_64/libjlinenative.so"). The table is generated at build time
// from a resource folder (cmake/NativeResources.cmake); a build may carry none.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace vorn::NativeResources {

struct Entry {
  std::string_view name;
  std::span<const unsigned char> bytes;
};

// Every carried resource, sorted by name. Defined by the generated resources library that the
// program links (exactly one per program).
std::span<const Entry> entries();

// The bytes of the resource of that name, or nullopt when the build does not carry it.
std::optional<std::span<const unsigned char>> find(std::string_view name);

}  // namespace vorn::NativeResources
