// The environment this process was given, as an EnvMap.
#pragma once

#include "shared/EnvMap.hpp"

namespace vorn::platform {

// A snapshot of the process environment taken now, in its order.
EnvMap readProcessEnvironment();

// The process environment, read once on first use and shared afterwards.
const EnvMap& processEnvironment();

}  // namespace vorn::platform
