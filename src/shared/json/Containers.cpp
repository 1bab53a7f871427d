#include "shared/json/Containers.hpp"

namespace vorn::json::detail {

int failureOrValueSide(const Json& first, JsonPath& path) {
  auto scope = path.index(0);
  // 0.0 and 1.0 are the same numbers as 0 and 1; anything else names no side.
  if (first.is_number()) {
    const double d = first.get<double>();
    if (d == 0) return 0;
    if (d == 1) return 1;
  }
  fail(path, "expected 0 or 1 in failure-or-value, got " + dumpCompact(first));
}

}  // namespace vorn::json::detail
