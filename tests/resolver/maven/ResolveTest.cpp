/*
 * Checks resolution end to end: each test writes a small repository of POMs and jars, resolves a
 * root through a real cache, and compares the class path, or the error text, with what the graph
 * should give. Most tests share a fixture whose server publishes the folder the test writes into,
 * so modules can be added after the server has started. Requests counted by that server show what
 * was never asked for, which the class path alone cannot tell. The order of the expected files
 * matters throughout: it is breadth first from the root.
 */
#include <gtest/gtest.h>

#include "MavenTestSupport.hpp"
#include "resolver/Resolve.hpp"
#include "resolver/cache/CachePath.hpp"
#include "support/FixtureRepo.hpp"
#include "support/LoopbackHttpServer.hpp"

namespace vorn::resolver {
namespace {

using testing::d;
using testing::FixtureDependency;
using testing::FixtureModule;
using testing::FixtureRepo;
using testing::m;

// A graph that exercises each POM rule once; the expected class path is spelled out below.
void writeGraph(FixtureRepo& repo) {
  // Reaches the app only by inheritance: the property gives core its version 2.0, the first
  // managed entry gives "managed" its missing version, and the second lifts "deep", which the app
  // never declares itself, from the 1.0 that core asks for to 2.0.
  FixtureModule parent = m("com.example", "parent", "1.0");
  parent.packaging = "pom";
  parent.properties = {{"lib.version", "2.0"}};
  parent.managed = {d("org.lib", "managed", "3.1"), d("org.lib", "deep", "2.0")};
  repo.addModule(parent);

  // Takes effect only through the app's import; it is the sole source of a version for "frombom",
  // which the app declares without one.
  FixtureModule bom = m("org.bom", "bom", "1.0");
  bom.packaging = "pom";
  bom.managed = {d("org.lib", "frombom", "4.2")};
  repo.addModule(bom);

  // The empty organisation is left for the parent to supply, which is why the tests ask for
  // com.example:app.
  FixtureModule app = m("", "app", "1.0");
  app.parent = d("com.example", "parent", "1.0");
  // The BOM's own version is a property, so properties have to be filled in before the import can
  // be followed. Both the import scope and the pom type mark an entry as a BOM import.
  FixtureDependency importBom = d("org.bom", "bom", "${bom.version}", "import");
  importBom.type = "pom";
  app.properties = {{"bom.version", "1.0"}};
  app.managed = {importBom};
  FixtureDependency withex = d("org.lib", "withex", "1.0");
  withex.exclusions = {{"org.lib", "excluded"}};
  FixtureDependency opt = d("org.lib", "opt", "1.0");
  opt.optional = true;
  app.dependencies = {d("org.lib", "core", "${lib.version}"),
                      d("org.lib", "managed", ""),
                      d("org.lib", "testonly", "1.0", "test"),
                      d("org.lib", "prov", "1.0", "provided"),
                      opt,
                      withex,
                      d("org.lib", "frombom", ""),
                      d("org.lib", "old", "1.0"),
                      d("org.lib", "pomonly", "1.0")};
  // Two profiles, one on by default and one waiting for a property that is not set: "profiled"
  // must join the class path and "inactive" must not.
  app.extraXml =
      "  <profiles><profile><id>extra</id><activation><activeByDefault>true</activeByDefault>"
      "</activation><dependencies><dependency><groupId>org.lib</groupId>"
      "<artifactId>profiled</artifactId><version>1.0</version></dependency></dependencies>"
      "</profile><profile><id>never</id><activation><property><name>no.such</name></property>"
      "</activation><dependencies><dependency><groupId>org.lib</groupId>"
      "<artifactId>inactive</artifactId><version>1.0</version></dependency></dependencies>"
      "</profile></profiles>\n";
  repo.addModule(app);

  // Asks for shared 1.0 while withex below asks for 1.5, so the higher 1.5 is expected to win.
  repo.addModule(
      m("org.lib", "core", "2.0", {d("org.lib", "shared", "1.0"), d("org.lib", "deep", "1.0")}));
  // The interval excludes its upper end: of 1.0, 1.5 and 2.0 it admits the first two, and 1.5 is
  // the highest of them.
  repo.addModule(m("org.lib", "managed", "3.1", {d("org.lib", "ranged", "[1.0,2.0)")}));
  repo.addModule(m("org.lib", "withex", "1.0",
                   {d("org.lib", "excluded", "1.0"), d("org.lib", "shared", "1.5")}));
  repo.addModule(m("org.lib", "frombom", "4.2"));
  for (const char* v : {"1.0", "1.5"}) repo.addModule(m("org.lib", "shared", v));
  for (const char* v : {"1.0", "2.0"}) repo.addModule(m("org.lib", "deep", v));
  for (const char* v : {"1.0", "1.5", "2.0"}) repo.addModule(m("org.lib", "ranged", v));
  // An interval names no single version, so the candidates have to come from this published list.
  repo.addMetadata("org.lib", "ranged", {"1.0", "1.5", "2.0"}, "2.0");
  // The modules that must be dropped are published too. If they were missing, a rule that failed
  // to drop them would show up as a download error instead of an extra jar.
  for (const char* n :
       {"excluded", "testonly", "prov", "opt", "profiled", "inactive", "new", "viapom"}) {
    repo.addModule(m("org.lib", n, "1.0"));
  }
  // The relocation gives only a new name, so organisation and version carry over and
  // org.lib:old:1.0 leads to org.lib:new:1.0.
  FixtureModule old = m("org.lib", "old", "1.0");
  old.jar = false;
  old.extraXml =
      "  <distributionManagement><relocation><artifactId>new</artifactId></relocation>"
      "</distributionManagement>\n";
  repo.addModule(old);
  // Has no code of its own but still passes on its dependency, so "viapom" is expected although
  // there is no pomonly jar.
  FixtureModule pomonly = m("org.lib", "pomonly", "1.0", {d("org.lib", "viapom", "1.0")});
  pomonly.packaging = "pom";
  repo.addModule(pomonly);
}

// Level by level: the app, then its own dependencies with the profile's after the POM's, then
// theirs. "new" stands among the last because it counts as a child of "old", one level below the
// app's direct dependencies. "old" and "pomonly" contribute no jar.
const std::vector<std::string> kGraphClassPath = {
    "app-1.0.jar",     "core-2.0.jar",     "managed-3.1.jar", "withex-1.0.jar",
    "frombom-4.2.jar", "profiled-1.0.jar", "shared-1.5.jar",  "deep-2.0.jar",
    "ranged-1.5.jar",  "new-1.0.jar",      "viapom-1.0.jar"};

// The repository writer and the server work on the same folder, while the cache lives beside it
// and is not served.
class ResolveTest : public ::testing::Test {
 protected:
  ResolveTest() : repo_(dir_.path() / "repo"), server_(dir_.path() / "repo") {}

  std::vector<std::filesystem::path> classPath(const std::vector<Dependency>& roots,
                                               std::vector<Repository> repos = {}) {
    // A test that names no repositories gets the fixture's server as its only one.
    if (repos.empty()) repos = {MavenRepository{server_.url(), std::nullopt}};
    // A new cache object for each call over the same folder, so a second call in one test can
    // reuse only what the first left on disk.
    FileCache cache(testing::cacheSettingsIn(dir_.path() / "cache"));
    Resolution r = Resolve::resolve(cache, roots, repos);
    return Artifacts::fetch(cache, r);
  }

  // Must stay the first member: the other two are built from its path, and being destroyed in
  // reverse order they are gone before the folder is.
  testing::TempDir dir_;
  FixtureRepo repo_;
  testing::LoopbackHttpServer server_;
};

TEST_F(ResolveTest, FollowsParentsBomsPropertiesProfilesScopesAndConflicts) {
  writeGraph(repo_);
  auto files = classPath({testing::dep("com.example", "app", "1.0")});
  // Compares the whole list, so an extra jar, a missing one or a changed order fails alike.
  EXPECT_EQ(testing::fileNames(files), kGraphClassPath);
  // Dropped: test, provided and optional dependencies, the exclusion, the inactive profile,
  // the relocated module's own jar, and the versions that lost.
  for (const char* p :
       {"/org/lib/testonly/1.0/testonly-1.0.pom", "/org/lib/prov/1.0/prov-1.0.pom",
        "/org/lib/opt/1.0/opt-1.0.pom", "/org/lib/excluded/1.0/excluded-1.0.pom",
        "/org/lib/inactive/1.0/inactive-1.0.pom", "/org/lib/old/1.0/old-1.0.jar",
        "/org/lib/shared/1.0/shared-1.0.jar", "/org/lib/ranged/2.0/ranged-2.0.pom"}) {
    SCOPED_TRACE(p);
    // For a dropped module even the POM must not be requested. For "shared" 1.0 only the jar is
    // checked, since its POM may be read before 1.5 wins.
    EXPECT_EQ(server_.requestCount(p), 0);
  }
  // The pom-packaged module's jar was asked for once and its absence accepted.
  EXPECT_EQ(server_.requestCount("/org/lib/pomonly/1.0/pomonly-1.0.jar"), 1);
}

TEST_F(ResolveTest, CachesAtTheSharedLayoutAndAWarmRunMakesNoRequest) {
  writeGraph(repo_);
  auto cold = classPath({testing::dep("com.example", "app", "1.0")});
  // The colon before the port is escaped in the cache's folder name, as %3A.
  std::string host = "127.0.0.1%3A" + std::to_string(server_.port());
  EXPECT_EQ(cold.front(), dir_.path() / "cache/v1/http" / host / "com/example/app/1.0/app-1.0.jar");
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "cache/v1/http" / host /
                                      "com/example/parent/1.0/parent-1.0.pom"));
  // Forgets the cold run's requests, so whatever the loop below finds was made by the warm run.
  server_.resetCounts();
  auto warm = classPath({testing::dep("com.example", "app", "1.0")});
  EXPECT_EQ(warm, cold);
  for (const auto& r : server_.requests()) ADD_FAILURE() << r.method << " " << r.path;
}

TEST_F(ResolveTest, MissingModuleNamesEveryPlaceTried) {
  repo_.addModule(m("org.lib", "present", "1.0", {d("org.lib", "absent", "1.0")}));
  // Nothing is published under this address, so it serves as a second repository that lacks every
  // module.
  std::string other = server_.url() + "/other";
  try {
    classPath({testing::dep("org.lib", "present", "1.0")},
              {MavenRepository{server_.url(), std::nullopt}, MavenRepository{other, std::nullopt}});
    FAIL() << "resolved";
  } catch (const ResolutionError& e) {
    // The message names the missing dependency, not the root that asked for it, and lists the
    // places in the order the repositories were given.
    EXPECT_EQ(e.toString(),
              "vorn::resolver::ResolutionError: Error downloading org.lib:absent:1.0\n"
              "  not found: " +
                  server_.url() +
                  "/org/lib/absent/1.0/absent-1.0.pom\n"
                  "  not found: " +
                  other + "/org/lib/absent/1.0/absent-1.0.pom");
  }
}

// The POM exists, so resolution succeeds and the failure comes from the fetch, as another error
// type. A jar-packaged module may not lack its jar, unlike the pom-packaged one in the large
// graph.
TEST_F(ResolveTest, MissingJarFailsTheFetchWithItsUrl) {
  FixtureModule nojar = m("org.lib", "nojar", "1.0");
  nojar.jar = false;
  repo_.addModule(nojar);
  try {
    classPath({testing::dep("org.lib", "nojar", "1.0")});
    FAIL() << "fetched";
  } catch (const FetchError& e) {
    EXPECT_EQ(e.toString(), "vorn::resolver::FetchError: Error fetching artifacts:\nnot found: " +
                                server_.url() + "/org/lib/nojar/1.0/nojar-1.0.jar");
  }
}

TEST_F(ResolveTest, BomImportCycleIsAnErrorNotAHang) {
  FixtureDependency importA = d("org.bom", "a", "1.0", "import");
  importA.type = "pom";
  FixtureDependency importB = d("org.bom", "b", "1.0", "import");
  importB.type = "pom";
  FixtureModule a = m("org.bom", "a", "1.0");
  a.packaging = "pom";
  a.managed = {importB};
  FixtureModule b = m("org.bom", "b", "1.0");
  b.packaging = "pom";
  b.managed = {importA};
  repo_.addModule(a);
  repo_.addModule(b);
  FixtureModule user = m("org.lib", "user", "1.0");
  // Enters the cycle from outside: user imports a, a imports b, and b imports a again, which is
  // the module the error names.
  user.managed = {importA};
  repo_.addModule(user);
  try {
    classPath({testing::dep("org.lib", "user", "1.0")});
    FAIL() << "resolved";
  } catch (const ResolutionError& e) {
    EXPECT_EQ(e.toString(),
              "vorn::resolver::ResolutionError: Error downloading org.bom:a:1.0\n"
              "  Cycle in BOM imports through org.bom:a:1.0");
  }
}

TEST_F(ResolveTest, FirstRepositoryThatHasTheModuleWins) {
  // Lies inside the first repository's folder, so one server publishes both, the second under
  // /second.
  FixtureRepo second(dir_.path() / "repo/second");
  second.addModule(m("org.lib", "only2", "1.0"));
  // Only the first repository's copy has a dependency, so "only2" on the class path tells which
  // copy was read. That dependency is itself found only in the second repository, which shows that
  // the choice is made per module.
  repo_.addModule(m("org.lib", "both", "1.0", {d("org.lib", "only2", "1.0")}));
  second.addModule(m("org.lib", "both", "1.0"));
  auto files = classPath({testing::dep("org.lib", "both", "1.0")},
                         {MavenRepository{server_.url(), std::nullopt},
                          MavenRepository{server_.url() + "/second", std::nullopt}});
  EXPECT_EQ(testing::fileNames(files), (std::vector<std::string>{"both-1.0.jar", "only2-1.0.jar"}));
  EXPECT_EQ(server_.requestCount("/second/org/lib/both/1.0/both-1.0.pom"), 0);
}

TEST_F(ResolveTest, ConflictingIntervalsFail) {
  // No version of x is published, yet the error must be the conflict and not a missing module. The
  // intervals cannot meet: one ends below 1.5 and the other starts at 2.0.
  repo_.addModule(
      m("org.lib", "top", "1.0", {d("org.lib", "a", "1.0"), d("org.lib", "x", "[1.0,1.5)")}));
  repo_.addModule(m("org.lib", "a", "1.0", {d("org.lib", "x", "[2.0,3.0)")}));
  try {
    classPath({testing::dep("org.lib", "top", "1.0")});
    FAIL() << "resolved";
  } catch (const ResolutionError& e) {
    EXPECT_EQ(e.toString(),
              "vorn::resolver::ResolutionError: Conflicting dependencies: org.lib:x wanted at "
              "[1.0,1.5), [2.0,3.0)");
  }
}

TEST_F(ResolveTest, ExclusionsOfSeveralPathsAreIntersected) {
  FixtureDependency viaA = d("org.lib", "common", "1.0");
  // Only the path through a excludes the leaf. The path through b excludes nothing, so the
  // intersection is empty and the leaf stays.
  viaA.exclusions = {{"org.lib", "leaf"}};
  repo_.addModule(m("org.lib", "top", "1.0", {d("org.lib", "a", "1.0"), d("org.lib", "b", "1.0")}));
  repo_.addModule(m("org.lib", "a", "1.0", {viaA}));
  repo_.addModule(m("org.lib", "b", "1.0", {d("org.lib", "common", "1.0")}));
  repo_.addModule(m("org.lib", "common", "1.0", {d("org.lib", "leaf", "1.0")}));
  repo_.addModule(m("org.lib", "leaf", "1.0"));
  auto files = classPath({testing::dep("org.lib", "top", "1.0")});
  EXPECT_EQ(testing::fileNames(files),
            (std::vector<std::string>{"top-1.0.jar", "a-1.0.jar", "b-1.0.jar", "common-1.0.jar",
                                      "leaf-1.0.jar"}));
}

// A module reached through many libraries, each managing something of its own: the one path
// without exclusions still brings the excluded leaf, and the last path's management still
// counts, however many paths came first.
TEST_F(ResolveTest, ManyPathsToOneModuleStillIntersectExclusionsAndKeepManagement) {
  struct Case {
    const char* name;
    int libraries;
    bool managesPinned;  // each library manages the common module's dependency (1.<i>)
    std::vector<std::string> tail;
  };
  // Breadth first: where the libraries keep "pinned", it comes before the leaf that only the
  // last path brings.
  const std::vector<std::string> leafFirst = {"common-1.0.jar", "leaf-1.0.jar", "pinned-2.0.jar"};
  const std::vector<std::string> pinnedFirst = {"common-1.0.jar", "pinned-2.0.jar", "leaf-1.0.jar"};
  for (const Case& c :
       {Case{"few", 3, false, leafFirst}, Case{"many, unrelated management", 40, false, leafFirst},
        Case{"many, related management", 40, true, pinnedFirst}}) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, repository and server: lib0 1.0 and top 1.0 have different
    // POMs from case to case, and a shared cache could serve those of the case before.
    testing::TempDir dir;
    FixtureRepo repo(dir.path() / "repo");
    testing::LoopbackHttpServer server(dir.path() / "repo");
    std::vector<FixtureDependency> topDeps;
    for (int i = 0; i < c.libraries; ++i) {
      std::string name = "lib" + std::to_string(i);
      FixtureModule lib = m("org.lib", name, "1.0");
      FixtureDependency common = d("org.lib", "common", "1.0");
      common.exclusions = {{"org.lib", "leaf"}};
      if (c.managesPinned) {
        // Versions run up to 1.39, all below the 2.0 that the last path manages, so 2.0 must win
        // in this case as well.
        lib.managed = {d("org.lib", "pinned", "1." + std::to_string(i))};
      } else {
        lib.managed = {d("org.unused", "u" + std::to_string(i), "1.0")};
        // Without related management the libraries also exclude "pinned", so that only the last
        // path brings it, together with the leaf and in the order common declares them.
        common.exclusions.push_back({"org.lib", "pinned"});
      }
      lib.dependencies = {common};
      repo.addModule(lib);
      topDeps.push_back(d("org.lib", name, "1.0"));
    }
    FixtureModule last = m("org.lib", "last", "1.0", {d("org.lib", "common", "1.0")});
    last.managed = {d("org.lib", "pinned", "2.0")};
    repo.addModule(last);
    topDeps.push_back(d("org.lib", "last", "1.0"));
    repo.addModule(m("org.lib", "top", "1.0", topDeps));
    repo.addModule(m("org.lib", "common", "1.0",
                     {d("org.lib", "leaf", "1.0"), d("org.lib", "pinned", "1.0")}));
    repo.addModule(m("org.lib", "leaf", "1.0"));
    for (const char* v : {"1.0", "2.0"}) repo.addModule(m("org.lib", "pinned", v));

    FileCache cache(testing::cacheSettingsIn(dir.path() / "cache"));
    Resolution r = Resolve::resolve(cache, {testing::dep("org.lib", "top", "1.0")},
                                    {MavenRepository{server.url(), std::nullopt}});
    std::vector<std::string> names = testing::fileNames(Artifacts::fetch(cache, r));
    // The five besides the libraries are top, last, common, leaf and pinned: 3 libraries give 8
    // files and 40 give 45. It has to be an ASSERT, because the next line steps back three from
    // the end.
    ASSERT_EQ(names.size(), static_cast<size_t>(c.libraries) + 5);
    EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()), c.tail);
  }
}

// An ancestor's management of a module below it brings its exclusions as well as its version.
TEST_F(ResolveTest, ManagedExclusionsApplyFurtherDown) {
  FixtureDependency managedGuava = d("org.lib", "guava", "2.0");
  managedGuava.exclusions = {{"org.lib", "listenablefuture"}};
  // Neither top nor lib declares an exclusion on a dependency; the only one sits in top's
  // management, and it has to act on the guava that lib asks for at 1.0.
  FixtureModule top = m("org.lib", "top", "1.0", {d("org.lib", "lib", "1.0")});
  top.managed = {managedGuava};
  repo_.addModule(top);
  repo_.addModule(m("org.lib", "lib", "1.0", {d("org.lib", "guava", "1.0")}));
  for (const char* v : {"1.0", "2.0"}) {
    repo_.addModule(
        m("org.lib", "guava", v,
          {d("org.lib", "listenablefuture", "1.0"), d("org.lib", "failureaccess", "1.0")}));
  }
  repo_.addModule(m("org.lib", "listenablefuture", "1.0"));
  repo_.addModule(m("org.lib", "failureaccess", "1.0"));
  auto files = classPath({testing::dep("org.lib", "top", "1.0")});
  EXPECT_EQ(testing::fileNames(files),
            (std::vector<std::string>{"top-1.0.jar", "lib-1.0.jar", "guava-2.0.jar",
                                      "failureaccess-1.0.jar"}));
}

TEST_F(ResolveTest, DependencyDeclaredTwiceResolvesToTheHigher) {
  // Both entries are in one POM, so the choice is made among siblings, and the module must still
  // appear only once.
  repo_.addModule(m("org.lib", "top", "1.0", {d("org.lib", "a", "1.0"), d("org.lib", "a", "2.0")}));
  for (const char* v : {"1.0", "2.0"}) repo_.addModule(m("org.lib", "a", v));
  EXPECT_EQ(testing::fileNames(classPath({testing::dep("org.lib", "top", "1.0")})),
            (std::vector<std::string>{"top-1.0.jar", "a-2.0.jar"}));
}

TEST_F(ResolveTest, IvyModuleFromAPattern) {
  std::filesystem::path ivyRoot = dir_.path() / "ivy";
  std::filesystem::create_directories(ivyRoot / "org.ivy/tool/1.0/ivys");
  std::filesystem::create_directories(ivyRoot / "org.ivy/tool/1.0/jars");
  // Serves here only to write files under the Ivy folder; nothing in it follows the Maven layout.
  testing::FixtureRepo ivyFiles(ivyRoot);
  // The default configuration extends runtime, which extends compile, so "dep" is reached. Nothing
  // leads from default to test, and "testdep" is published nowhere, so following it would fail the
  // resolution.
  ivyFiles.addFile(
      "org.ivy/tool/1.0/ivys/ivy.xml",
      "<ivy-module version=\"2.0\"><info organisation=\"org.ivy\" module=\"tool\" "
      "revision=\"1.0\"/><configurations><conf name=\"compile\"/><conf "
      "name=\"runtime\" extends=\"compile\"/><conf name=\"test\"/>"
      "<conf name=\"default\" extends=\"runtime\"/></configurations>"
      "<publications><artifact name=\"tool\" type=\"jar\" ext=\"jar\" "
      "conf=\"compile\"/></publications><dependencies>"
      "<dependency org=\"org.lib\" name=\"dep\" rev=\"1.0\" conf=\"compile->default\"/>"
      "<dependency org=\"org.lib\" name=\"testdep\" rev=\"1.0\" conf=\"test->default\"/>"
      "</dependencies></ivy-module>");
  ivyFiles.addFile("org.ivy/tool/1.0/jars/tool.jar", "tool");
  repo_.addModule(m("org.lib", "dep", "1.0"));
  IvyRepository ivy{"file:" + ivyRoot.string() + "/" + kDefaultIvyPattern, std::nullopt,
                    std::nullopt};
  // The Ivy repository comes first and has the tool; "dep" is not there and has to be found in the
  // Maven repository, so one graph spans both kinds.
  auto files = classPath({testing::dep("org.ivy", "tool", "1.0")},
                         {ivy, MavenRepository{server_.url(), std::nullopt}});
  // A file: repository is read in place, so the path is the original and not a copy in the cache.
  EXPECT_EQ(files.front(), ivyRoot / "org.ivy/tool/1.0/jars/tool.jar");
  EXPECT_EQ(testing::fileNames(files), (std::vector<std::string>{"tool.jar", "dep-1.0.jar"}));
}

TEST_F(ResolveTest, TimestampedSnapshotsAndLatestRelease) {
  const std::string stamp = "1.0-20240101.120000-3";
  FixtureModule snap =
      m("org.snap", "lib", "1.0-SNAPSHOT", {d("org.lib", "rel", "latest.release")});
  // Written file by file because the folder keeps the SNAPSHOT version while the file names carry
  // the stamp, which joins the base version 1.0 with the timestamp and build number 3 of the
  // metadata below.
  repo_.addFile("org/snap/lib/1.0-SNAPSHOT/lib-" + stamp + ".pom", FixtureRepo::pomXml(snap));
  repo_.addFile("org/snap/lib/1.0-SNAPSHOT/lib-" + stamp + ".jar", "jar");
  repo_.addFile("org/snap/lib/1.0-SNAPSHOT/maven-metadata.xml",
                "<metadata><versioning><snapshot><timestamp>20240101.120000</timestamp>"
                "<buildNumber>3</buildNumber></snapshot></versioning></metadata>");
  for (const char* v : {"1.0", "1.1", "2.0-RC1"}) repo_.addModule(m("org.lib", "rel", v));
  // The candidate 2.0-RC1 is listed and is the highest, but latest.release must give 1.1.
  repo_.addMetadata("org.lib", "rel", {"1.0", "1.1", "2.0-RC1"}, "1.1");
  auto files = classPath({testing::dep("org.snap", "lib", "1.0-SNAPSHOT")});
  EXPECT_EQ(testing::fileNames(files),
            (std::vector<std::string>{"lib-" + stamp + ".jar", "rel-1.1.jar"}));
}

}  // namespace
}  // namespace vorn::resolver
