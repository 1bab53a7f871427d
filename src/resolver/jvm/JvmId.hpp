// A JVM id as users write it: "zulu:25", "temurin@17.0.9", "21" (the default distribution) or
// a bare distribution name (its newest version).
#pragma once

#include <string>

namespace vorn::resolver {

// The distribution taken when an id names only a version.
inline constexpr const char* kDefaultJvmDistribution = "temurin";

struct JvmId {
  std::string distribution;
  std::string version;  // "" means the newest version of the distribution

  bool operator==(const JvmId&) const = default;

  // Splits at the first "@", else at the first ":". Throws RuntimeError
  // "Malformed JVM id '<id>'" for an empty id or an empty side of the separator.
  static JvmId parse(const std::string& id);
};

}  // namespace vorn::resolver
