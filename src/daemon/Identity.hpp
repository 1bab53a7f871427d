// Identity numbers in text forms: a 32-bit value derived from an object's address, taken when
// the object is made and kept for its life (so a moved-from address never changes it).
#pragma once

#include <cstdint>
#include <string>

namespace vorn::daemon {

// The identity number of the object at `address`.
uint32_t identityOf(const void* address);
// Lower-case hexadecimal without leading zeros.
std::string hexIdentity(uint32_t identity);

}  // namespace vorn::daemon
