// Loading a native library into the process, for the life of the process.
#pragma once

#include <filesystem>

namespace vorn::platform {

// dlopen's the file (it stays loaded: nothing here unloads it). Throws RuntimeError "Cannot load
// native library <path>: <the loader's reason>" when the file is missing or cannot be linked.
void loadNativeLibrary(const std::filesystem::path& file);

// dlopen's a library by its soname through the loader's search path, its symbols kept private
// to it; the handle stays open. Throws RuntimeError as loadNativeLibrary does.
void* openSharedLibrary(const char* soname);

// The address of `name` in the library opened as `soname`. Throws RuntimeError "Cannot find
// <name> in <soname>: <the loader's reason>".
void* sharedLibrarySymbol(void* handle, const char* soname, const char* name);

}  // namespace vorn::platform
