// Conversion of composed YAML nodes to header values.
#include <gtest/gtest.h>

#include "launcher/YamlTree.hpp"
#include "shared/Error.hpp"
#include "shared/NonFatal.hpp"

namespace vorn::YamlTree {
namespace {

// The anchor x names the list and the list's second item refers back to it, so following the alias
// would never end.
TEST(YamlTreeTest, AnAliasToAnEnclosingNodeIsANonFatalProjectError) {
  auto root = composeFirstDocument("a: &x [1, *x]");
  ASSERT_NE(root, nullptr);
  try {
    toJson(*root);
    FAIL() << "converted";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.toString(),
              "vorn::YamlTree::ConversionError: An alias refers to a node that contains it");
    const auto* conversion = dynamic_cast<const ConversionError*>(&e);
    ASSERT_NE(conversion, nullptr);
    // The path names the alias itself, at zero-based index 1 of a.
    EXPECT_EQ(conversion->jsonPath(), "$['a'][1]");
    EXPECT_TRUE(NonFatal::isNonFatal(std::current_exception()));
  }
}

}  // namespace
}  // namespace vorn::YamlTree
