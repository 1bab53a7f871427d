// A fresh temporary folder per test, removed with its content at the end.
#pragma once

#include "support/FileText.hpp"
#include "support/TempDir.hpp"

namespace vorn::testing {

using TestDir = TempDir;

}  // namespace vorn::testing
