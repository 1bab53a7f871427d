// The three severities of diagnostics.
#pragma once

#include <string>

namespace vorn {

// A closed family of three singletons without fields.
enum class Severity { Error, Warn, Info };

// "Error", "Warn" or "Info".
std::string toString(Severity s);

}  // namespace vorn
