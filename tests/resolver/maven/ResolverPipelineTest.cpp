// The graph's levels overlap: a module's dependency POMs are asked for as soon as its POM is
// in, not once every POM of its level is.
#include <gtest/gtest.h>

#include <thread>

#include "MavenTestSupport.hpp"
#include "resolver/Resolve.hpp"
#include "support/FixtureRepo.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/WaitUntil.hpp"

namespace vorn::resolver {
namespace {

testing::FixtureModule module(const std::string& name,
                              const std::vector<std::string>& dependencies) {
  testing::FixtureModule m;
  m.org = "org.x";
  m.name = name;
  m.version = "1.0";
  for (const auto& d : dependencies) {
    testing::FixtureDependency dep;
    dep.org = "org.x";
    dep.name = d;
    dep.version = "1.0";
    m.dependencies.push_back(dep);
  }
  return m;
}

TEST(ResolverPipelineTest, AsksForAModulesDependenciesWhileItsLevelIsStillComing) {
  testing::TempDir dir;
  testing::FixtureRepo repo(dir.path() / "repo");
  repo.addModule(module("root", {"a", "b"}));
  repo.addModule(module("a", {"a-leaf"}));
  repo.addModule(module("b", {}));
  repo.addModule(module("a-leaf", {}));
  testing::LoopbackHttpServer server(repo.root());
  // b's POM (the level of a) is held back until a's dependency has been asked for.
  const std::string bPom = "/org/x/b/1.0/b-1.0.pom";
  const std::string leafPom = "/org/x/a-leaf/1.0/a-leaf-1.0.pom";
  server.hold(bPom);
  bool askedWhileHeld = false;
  std::thread release([&] {
    askedWhileHeld = testing::waitUntil([&] { return server.requestCount(leafPom) > 0; }, 10000);
    server.release();
  });
  FileCache cache(testing::cacheSettingsIn(dir.path() / "cache"));
  Resolution r = Resolve::resolve(cache, {testing::dep("org.x", "root", "1.0")},
                                  {MavenRepository{server.url(), std::nullopt}});
  release.join();
  std::vector<std::string> modules;
  for (const auto& [m, v] : r.modules) modules.push_back(m.toString() + ":" + v);
  EXPECT_EQ(modules, (std::vector<std::string>{"org.x:root:1.0", "org.x:a:1.0", "org.x:b:1.0",
                                               "org.x:a-leaf:1.0"}));
  EXPECT_TRUE(askedWhileHeld);
  EXPECT_EQ(server.requestCount(leafPom), 1);  // and never again by the walk
}

}  // namespace
}  // namespace vorn::resolver
