#include "daemon/Identity.hpp"

#include <cstdio>

namespace vorn::daemon {

uint32_t identityOf(const void* address) {
  auto a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address));
  // Fold and mix, so objects that sit close together get unrelated-looking numbers.
  a ^= a >> 33;
  a *= 0xff51afd7ed558ccdULL;
  a ^= a >> 33;
  return static_cast<uint32_t>(a);
}

std::string hexIdentity(uint32_t identity) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", identity);
  return buf;
}

}  // namespace vorn::daemon
