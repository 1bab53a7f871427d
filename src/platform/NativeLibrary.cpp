/*
 * Opens shared libraries and looks up symbols through the dynamic loader, turning a null result
 * into a RuntimeError with the loader's own reason.
 */
#include "platform/NativeLibrary.hpp"

#include <dlfcn.h>

#include <string>

#include "shared/Error.hpp"

namespace vorn::platform {

namespace {

// dlerror clears its message when read, so this is called once, straight after the failure.
std::string loaderReason() {
  const char* reason = ::dlerror();
  return reason ? reason : "unknown reason";
}

}  // namespace

void loadNativeLibrary(const std::filesystem::path& file) {
  // RTLD_GLOBAL lets libraries loaded later resolve against this one's symbols.
  if (::dlopen(file.c_str(), RTLD_NOW | RTLD_GLOBAL) != nullptr) return;
  throw RuntimeError("Cannot load native library " + file.string() + ": " + loaderReason());
}

void* openSharedLibrary(const char* soname) {
  if (void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL)) return handle;
  throw RuntimeError("Cannot load native library " + std::string(soname) + ": " + loaderReason());
}

void* sharedLibrarySymbol(void* handle, const char* soname, const char* name) {
  ::dlerror();
  // A symbol whose address is null is refused too, with "unknown reason" as the text.
  if (void* address = ::dlsym(handle, name)) return address;
  throw RuntimeError("Cannot find " + std::string(name) + " in " + soname + ": " + loaderReason());
}

}  // namespace vorn::platform
