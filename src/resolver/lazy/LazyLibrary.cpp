#include "resolver/lazy/LazyLibrary.hpp"

#include <string>

#include "platform/NativeLibrary.hpp"
#include "shared/Error.hpp"

namespace vorn::resolver {

void* LazyLibrary::symbol(const char* name) {
  try {
    // A failed open leaves the flag unset, so a later call tries again.
    std::call_once(opened_, [this] { handle_ = platform::openSharedLibrary(soname_); });
    return platform::sharedLibrarySymbol(handle_, soname_, name);
  } catch (const RuntimeError& e) {
    throw RuntimeError(e.message().value_or("") + " (" + hint_ + ")");
  }
}

}  // namespace vorn::resolver
