// What the configuration tests share: a unique temporary workspace removed at the end, with
// files written into it.
#pragma once

#include <gtest/gtest.h>

#include "support/TempDir.hpp"
