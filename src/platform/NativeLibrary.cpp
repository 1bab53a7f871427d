#include "platform/NativeLibrary.hpp"

#include <dlfcn.h>

#include "shared/Error.hpp"

namespace vorn::platform {

void loadNativeLibrary(const std::filesystem::path& file) {
  if (::dlopen(file.c_str(), RTLD_NOW | RTLD_GLOBAL) != nullptr) return;
  const char* reason = ::dlerror();
  throw RuntimeError("Cannot load native library " + file.string() + ": " +
                     (reason ? reason : "unknown reason"));
}

}  // namespace vorn::platform
