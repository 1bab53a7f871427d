// Loading a native library from a file into the process, for the life of the process.
#pragma once

#include <filesystem>

namespace vorn::platform {

// dlopen's the file (it stays loaded: nothing here unloads it). Throws RuntimeError "Cannot load
// native library <path>: <the loader's reason>" when the file is missing or cannot be linked.
void loadNativeLibrary(const std::filesystem::path& file);

}  // namespace vorn::platform
