// Finding a program by its bare name on a search path, as exec does it, but on the search path
// of an environment given by the caller (the one a child will receive) rather than our own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vorn::platform {

// The first "<dir>/<name>" of the ":"-separated `searchPath` that is an executable regular file
// (links followed); empty entries are skipped. nullopt when none is, or when `name` holds a
// slash (such a name is not searched).
std::optional<std::filesystem::path> findExecutable(const std::string& name,
                                                    const std::string& searchPath);

}  // namespace vorn::platform
