// What a POM's dependency management imposes on the modules below it, on trimmed copies of the
// POMs behind three roots of coursier's resolution tests (org.datavec:datavec-api:0.9.1,
// org.deeplearning4j:deeplearning4j-core:0.8.0, io.trino:trino-hive:467), served from a file:
// repository.
#include <gtest/gtest.h>

#include "MavenTestSupport.hpp"
#include "resolver/Resolve.hpp"
#include "support/FixtureRepo.hpp"

namespace vorn::resolver {
namespace {

using testing::d;
using testing::FixtureDependency;
using testing::FixtureModule;
using testing::FixtureRepo;
using testing::m;

FixtureModule parentPom(std::string org, std::string name, std::string version) {
  FixtureModule x = m(std::move(org), std::move(name), std::move(version));
  x.packaging = "pom";
  return x;
}

class InheritedManagementTest : public ::testing::Test {
 protected:
  InheritedManagementTest() : repo_(dir_.path() / "repo") {}

  // The resolved modules as "org:name:version", breadth first.
  std::vector<std::string> modules(const std::string& org, const std::string& name,
                                   const std::string& version) {
    FileCache cache(testing::cacheSettingsIn(dir_.path() / "cache"));
    Resolution r = Resolve::resolve(cache, {testing::dep(org, name, version)},
                                    {MavenRepository{"file:" + repo_.root().string(), {}}});
    std::vector<std::string> out;
    for (const auto& [module, v] : r.modules) out.push_back(module.toString() + ":" + v);
    return out;
  }

  // junit 4.12 brings hamcrest-core; 4.8.2 brings nothing.
  void addJunit() {
    repo_.addModule(m("junit", "junit", "4.8.2"));
    repo_.addModule(m("junit", "junit", "4.12", {d("org.hamcrest", "hamcrest-core", "1.3")}));
    repo_.addModule(m("org.hamcrest", "hamcrest-core", "1.3"));
    repo_.addModule(m("net.ericaro", "neoitertools", "1.0.0", {d("junit", "junit", "4.8.2")}));
  }

  testing::TempDir dir_;
  FixtureRepo repo_;
};

// Management in test scope is about the managing project's own tests: it does not pin the
// version a library further down asks for. In datavec-api the pin sits in the parent of a
// dependency (nd4j-api, whose parent nd4j manages junit 4.12 for tests); in deeplearning4j-core
// in the root's own parent, and the root declares junit without a version (so its own junit is
// a test dependency, and dropped).
TEST_F(InheritedManagementTest, ManagementInTestScopeDoesNotReachBelowItsProject) {
  addJunit();
  FixtureModule nd4j = parentPom("org.nd4j", "nd4j", "0.9.1");
  nd4j.managed = {d("junit", "junit", "4.12", "test")};
  repo_.addModule(nd4j);
  FixtureModule nd4jApi =
      m("org.nd4j", "nd4j-api", "0.9.1",
        {d("junit", "junit", "", "test"), d("net.ericaro", "neoitertools", "1.0.0")});
  nd4jApi.parent = d("org.nd4j", "nd4j", "0.9.1");
  repo_.addModule(nd4jApi);

  // datavec-parent also declares junit 4.12 for its tests, among its own dependencies.
  FixtureModule datavecParent = parentPom("org.datavec", "datavec-parent", "0.9.1");
  datavecParent.dependencies = {d("junit", "junit", "4.12", "test")};
  repo_.addModule(datavecParent);
  FixtureModule datavec =
      m("org.datavec", "datavec-api", "0.9.1", {d("org.nd4j", "nd4j-api", "0.9.1")});
  datavec.parent = d("org.datavec", "datavec-parent", "0.9.1");
  repo_.addModule(datavec);

  FixtureModule dl4jParent = parentPom("org.deeplearning4j", "deeplearning4j-parent", "0.8.0");
  dl4jParent.managed = {d("junit", "junit", "4.12", "test")};
  repo_.addModule(dl4jParent);
  FixtureModule dl4j = m("org.deeplearning4j", "deeplearning4j-core", "0.8.0",
                         {d("junit", "junit", ""), d("net.ericaro", "neoitertools", "1.0.0")});
  dl4j.parent = d("org.deeplearning4j", "deeplearning4j-parent", "0.8.0");
  repo_.addModule(dl4j);

  EXPECT_EQ(modules("org.datavec", "datavec-api", "0.9.1"),
            (std::vector<std::string>{"org.datavec:datavec-api:0.9.1", "org.nd4j:nd4j-api:0.9.1",
                                      "net.ericaro:neoitertools:1.0.0", "junit:junit:4.8.2"}));
  EXPECT_EQ(modules("org.deeplearning4j", "deeplearning4j-core", "0.8.0"),
            (std::vector<std::string>{"org.deeplearning4j:deeplearning4j-core:0.8.0",
                                      "net.ericaro:neoitertools:1.0.0", "junit:junit:4.8.2"}));
}

// The same module managed on several levels (an imported BOM before the parent): the first
// level that gives a version sets it, and every level's exclusions apply. trino-hive's parents
// import a BOM managing guava plainly, and airbase, further up, manages guava without its empty
// listenablefuture; the trino modules below declare guava themselves.
TEST_F(InheritedManagementTest, ExclusionsOfEveryManagementLevelApply) {
  FixtureModule airbase = parentPom("io.airlift", "airbase", "203");
  FixtureDependency guavaWithout = d("com.google.guava", "guava", "33.3.0-jre");
  guavaWithout.exclusions = {{"com.google.guava", "listenablefuture"}};
  airbase.managed = {guavaWithout};
  repo_.addModule(airbase);
  FixtureModule bom = parentPom("com.google.guava", "guava-bom", "33.3.1-jre");
  bom.managed = {d("com.google.guava", "guava", "33.3.1-jre")};
  repo_.addModule(bom);
  FixtureModule root = parentPom("io.trino", "trino-root", "467");
  root.parent = d("io.airlift", "airbase", "203");
  FixtureDependency importBom = d("com.google.guava", "guava-bom", "33.3.1-jre", "import");
  importBom.type = "pom";
  root.managed = {importBom};
  repo_.addModule(root);
  FixtureModule hive = m("io.trino", "trino-hive", "467",
                         {d("com.google.guava", "guava", ""), d("io.trino", "trino-spi", "467")});
  hive.parent = d("io.trino", "trino-root", "467");
  repo_.addModule(hive);
  repo_.addModule(m("io.trino", "trino-spi", "467", {d("com.google.guava", "guava", "32.0")}));
  for (const char* v : {"32.0", "33.3.1-jre"}) {
    repo_.addModule(m(
        "com.google.guava", "guava", v,
        {d("com.google.guava", "failureaccess", "1.0.2"),
         d("com.google.guava", "listenablefuture", "9999.0-empty-to-avoid-conflict-with-guava")}));
  }
  repo_.addModule(m("com.google.guava", "failureaccess", "1.0.2"));
  repo_.addModule(
      m("com.google.guava", "listenablefuture", "9999.0-empty-to-avoid-conflict-with-guava"));

  EXPECT_EQ(
      modules("io.trino", "trino-hive", "467"),
      (std::vector<std::string>{"io.trino:trino-hive:467", "com.google.guava:guava:33.3.1-jre",
                                "io.trino:trino-spi:467", "com.google.guava:failureaccess:1.0.2"}));
}

// A project that declares a module at a version of its own, other than the one it manages,
// keeps that management to itself: what its dependencies ask for competes as it is.
TEST_F(InheritedManagementTest, AVersionDeclaredBesideTheManagedOneKeepsItFromReachingBelow) {
  FixtureModule root =
      m("org.app", "root", "1.0", {d("org.lib", "lib", "1.0"), d("org.lib", "mid", "1.0")});
  root.managed = {d("org.lib", "lib", "2.0")};
  repo_.addModule(root);
  repo_.addModule(m("org.lib", "mid", "1.0", {d("org.lib", "lib", "1.5")}));
  for (const char* v : {"1.0", "1.5", "2.0"}) repo_.addModule(m("org.lib", "lib", v));
  EXPECT_EQ(modules("org.app", "root", "1.0"),
            (std::vector<std::string>{"org.app:root:1.0", "org.lib:lib:1.5", "org.lib:mid:1.0"}));
}

}  // namespace
}  // namespace vorn::resolver
