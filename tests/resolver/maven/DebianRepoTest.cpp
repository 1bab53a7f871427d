// Resolution from Debian's Maven repository: real POMs with parents, properties and dependency
// management, laid out by the maven package.
#include <gtest/gtest.h>

#include <set>

#include "MavenTestSupport.hpp"
#include "resolver/Resolve.hpp"

namespace vorn::resolver {
namespace {

const std::filesystem::path kRepo = "/usr/share/maven-repo";

class DebianRepoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kRepo / "org/apache/maven/maven-core")) {
      GTEST_SKIP() << "Debian's maven-repo is not installed";
    }
  }
  Resolution resolve(const Dependency& root) {
    FileCache cache(testing::cacheSettingsIn(dir_.path()));
    return Resolve::resolve(cache, {root},
                            {MavenRepository{"file:" + kRepo.string(), std::nullopt}});
  }
  std::vector<std::filesystem::path> fetch(const Resolution& r) {
    FileCache cache(testing::cacheSettingsIn(dir_.path()));
    return Artifacts::fetch(cache, r);
  }
  testing::TempDir dir_;
};

TEST_F(DebianRepoTest, DeepTreesResolveCompletelyWithoutTestOrProvidedDependencies) {
  struct Case {
    Dependency root;
    std::vector<std::string> mustHave;  // org:name, reached only through parents' management
  };
  const std::vector<Case> kCases = {
      {testing::dep("org.apache.maven", "maven-core", "3.8.7"),
       {"org.apache.maven:maven-model", "org.apache.maven:maven-settings-builder",
        "org.apache.maven.resolver:maven-resolver-impl", "org.eclipse.sisu:org.eclipse.sisu.plexus",
        "com.google.inject:guice", "org.codehaus.plexus:plexus-utils", "org.slf4j:slf4j-api",
        "org.apache.commons:commons-lang3"}},
      {testing::dep("org.apache.maven", "maven-compat", "3.x"),
       {"org.apache.maven:maven-core", "org.apache.maven.wagon:wagon-provider-api"}},
      {testing::dep("org.apache.maven", "maven-embedder", "3.x"),
       {"org.apache.maven:maven-core", "commons-cli:commons-cli"}},
  };
  // Declared in these trees only with test or provided scope: junit by slf4j's parent (so
  // inherited by slf4j-api), org.osgi.core and a second guice by sisu, javax.inject by the
  // resolver's modules.
  const std::vector<std::string> kNeverOnTheClassPath = {"junit:junit", "org.osgi:org.osgi.core"};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.root.module.toString());
    Resolution r = resolve(c.root);
    std::set<std::string> got;
    for (const auto& [m, v] : r.modules) got.insert(m.toString());
    for (const auto& m : c.mustHave) EXPECT_TRUE(got.count(m)) << m;
    for (const auto& m : kNeverOnTheClassPath) EXPECT_FALSE(got.count(m)) << m;
    EXPECT_TRUE(got.count("org.slf4j:slf4j-api"));
    std::vector<std::filesystem::path> files = fetch(r);
    EXPECT_EQ(files.front().filename().string(),
              c.root.module.name + "-" + c.root.version + ".jar");
    for (const auto& f : files) {
      EXPECT_TRUE(f.string().rfind(kRepo.string(), 0) == 0) << f;  // read in place
      EXPECT_TRUE(std::filesystem::exists(f)) << f;
    }
  }
}

}  // namespace
}  // namespace vorn::resolver
