/*
 * Maps archive type names to enum values and back through one table, and uses that lookup to split
 * a descriptor into its type and URL.
 */
#include "resolver/jvm/ArchiveType.hpp"

#include <array>
#include <utility>

#include "shared/Error.hpp"

namespace vorn::resolver {

namespace {
// The array length is written out, so a new kind needs a row and a larger count; a value without a
// row is named "?".
constexpr std::array<std::pair<const char*, ArchiveType>, 8> kTypes{{
    {"zip", ArchiveType::Zip},
    {"tar", ArchiveType::Tar},
    {"tgz", ArchiveType::Tgz},
    {"tbz2", ArchiveType::Tbz2},
    {"txz", ArchiveType::Txz},
    {"tzst", ArchiveType::Tzst},
    {"gz", ArchiveType::Gz},
    {"xz", ArchiveType::Xz},
}};
}  // namespace

std::optional<ArchiveType> parseArchiveType(const std::string& text) {
  for (const auto& [name, type] : kTypes)
    if (text == name) return type;
  return std::nullopt;
}

std::string archiveTypeName(ArchiveType type) {
  for (const auto& [name, t] : kTypes)
    if (t == type) return name;
  return "?";
}

ArchiveDescriptor ArchiveDescriptor::parse(const std::string& descriptor) {
  auto plus = descriptor.find('+');
  if (plus == std::string::npos)
    throw RuntimeError("Malformed url descriptor '" + descriptor + "'");
  std::string typeText = descriptor.substr(0, plus);
  auto type = parseArchiveType(typeText);
  if (!type) throw RuntimeError("Unrecognized archive type '" + typeText + "'");
  // Later plus signs stay in the URL: "tgz+x/17+35" gives Tgz and "x/17+35".
  return {*type, descriptor.substr(plus + 1)};
}

}  // namespace vorn::resolver
