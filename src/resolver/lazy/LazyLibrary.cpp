#include "resolver/lazy/LazyLibrary.hpp"

#include <string>

#include "platform/NativeLibrary.hpp"
#include "shared/Error.hpp"

namespace vorn::resolver {

void* LazyLibrary::symbol(const char* name) {
  try {
    void* handle;
    {
      // A failed open leaves no handle, so a later call tries again. (std::call_once whose
      // callable throws never returns again under ThreadSanitizer.)
      std::lock_guard lock(opening_);
      if (handle_ == nullptr) handle_ = platform::openSharedLibrary(soname_);
      handle = handle_;
    }
    return platform::sharedLibrarySymbol(handle, soname_, name);
  } catch (const RuntimeError& e) {
    throw RuntimeError(e.message().value_or("") + " (" + hint_ + ")");
  }
}

}  // namespace vorn::resolver
