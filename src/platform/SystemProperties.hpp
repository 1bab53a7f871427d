// The launcher's system properties: one process-wide, insertion-ordered table of named texts.
// It starts with the runtime's own entries (os.*, user.*, file/path/line separators);
// components add entries while the launcher runs (e.g. the native loader's library.jline.*).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorn::SystemProperties {

// The value of a property, if set. Thread-safe, like every operation here.
std::optional<std::string> get(const std::string& name);

// Sets a property; a new name goes to the end, an existing one keeps its place.
void set(const std::string& name, std::string value);

// Removes a property; returns whether it was there.
bool remove(const std::string& name);

// All entries at this moment, in insertion order.
std::vector<std::pair<std::string, std::string>> snapshot();

}  // namespace vorn::SystemProperties
