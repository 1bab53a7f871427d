/*
 * Checks the process's environment map against getenv for PATH, and against a second reading of
 * the whole environment.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ProcessEnvironment.hpp"

namespace vorn::platform {
namespace {

TEST(ProcessEnvironmentTest, MatchesGetenv) {
  const EnvMap& env = processEnvironment();
  ASSERT_NE(std::getenv("PATH"), nullptr);
  ASSERT_TRUE(env.contains("PATH"));
  EXPECT_EQ(*env.find("PATH"), std::getenv("PATH"));
  EXPECT_EQ(readProcessEnvironment(), env);
}

}  // namespace
}  // namespace vorn::platform
