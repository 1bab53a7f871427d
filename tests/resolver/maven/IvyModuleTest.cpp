/*
 * Checks how Ivy configurations expand through their extends links, and how a dependency's conf
 * mapping then selects from the expanded list. A small module built by hand covers loops and
 * unrelated configurations, while a long chain goes through the XML parser first and then through
 * the same two steps.
 */
#include <gtest/gtest.h>

#include "MavenTestSupport.hpp"
#include "resolver/maven/IvyModule.hpp"

namespace vorn::resolver::maven {
namespace {

TEST(IvyModuleTest, ClosureFollowsExtendsOnce) {
  IvyModule m;
  m.configurations = {{"default", {"runtime", "master"}},
                      {"runtime", {"compile"}},
                      {"compile", {"default"}},  // a loop ends where it started
                      {"master", {}},
                      {"test", {"runtime"}}};
  // "test" extends "runtime" but is not in the result, since links are followed only towards what
  // is extended.
  std::vector<std::string> got = m.closure({"default"});
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"compile", "default", "master", "runtime"}));
  // "test->test" drops out because "test" is not among the wanted configurations.
  EXPECT_EQ(mappedConfigurations("compile->default(compile);test->test", {"compile", "runtime"}),
            (std::vector<std::string>{"default(compile)"}));
}

// A long chain of "extends" links, as a hostile ivy.xml may hold, is followed in linear time.
TEST(IvyModuleTest, LongExtendsChainIsFollowed) {
  constexpr int kLinks = 10000;
  std::string xml =
      "<ivy-module version=\"2.0\"><info organisation=\"o\" module=\"m\" revision=\"1\"/>"
      "<configurations><conf name=\"default\" extends=\"c0\"/>";
  for (int i = 0; i < kLinks; ++i) {
    // Each link also names "default", so every step leads back to the start.
    xml += "<conf name=\"c" + std::to_string(i) + "\" extends=\"c" + std::to_string(i + 1) +
           ",default\"/>";
  }
  xml += "</configurations><dependencies><dependency org=\"o\" name=\"d\" rev=\"1\" conf=\"c" +
         std::to_string(kLinks) + "->default\"/></dependencies></ivy-module>";
  testing::expectWithin(std::chrono::seconds(120), [&] {
    IvyModule m = parseIvyModule(xml);
    std::vector<std::string> got = m.closure({"default"});
    // "default" plus c0 to c10000 makes 10002; c10000 counts although no conf element declares it.
    ASSERT_EQ(got.size(), static_cast<size_t>(kLinks) + 2);
    EXPECT_EQ(got.front(), "default");
    EXPECT_EQ(got.back(), "c" + std::to_string(kLinks));
    EXPECT_EQ(mappedConfigurations(m.dependencies.at(0).conf, got),
              (std::vector<std::string>{"default"}));
  });
}

}  // namespace
}  // namespace vorn::resolver::maven
