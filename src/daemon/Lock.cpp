/*
 * Builds both helpers on `tryLock`, so `probe` briefly takes a free lock before giving it back.
 */
#include "daemon/Lock.hpp"

namespace vorn {

std::unique_ptr<TryLocked> Lock::tryLockOption() {
  auto t = tryLock();
  if (t && t->isLocked()) return t;
  return nullptr;
}

bool Lock::probe() {
  auto taken = tryLockOption();
  if (!taken) return false;
  taken->release();
  return true;
}

}  // namespace vorn
