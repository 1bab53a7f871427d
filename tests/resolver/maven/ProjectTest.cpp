/*
 * Checks how a POM is merged with its parents, imported BOMs and active profiles into one
 * effective project. Each test stores POM texts in memory and asks for one module; the lookups
 * then parse the texts on demand and hand them to effectiveProject, which comes back through them
 * for parents and imports. The tests then read the versions, scopes and exclusions of the
 * resulting dependencies, so the fixture values are chosen to show which source won. Nothing is
 * downloaded, and a POM has to be added before the project that needs it is built.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <deque>
#include <map>

#include "MavenTestSupport.hpp"
#include "resolver/maven/Project.hpp"
#include "shared/NonFatal.hpp"

namespace vorn::resolver::maven {
namespace {

// POM texts by "org:name:version", served as already downloaded.
class Poms {
 public:
  // The body goes in without its outer element and is not parsed until a lookup asks for it. The
  // key must match the form "org:name:version" that the lookup builds, or the POM counts as
  // missing.
  void add(const std::string& coords, const std::string& body) {
    texts_[coords] = "<project>" + body + "</project>";
  }
  // Builds the effective project with two lookups: one gives a POM as written, the other a
  // finished project for a BOM import. Both return pointers into this object's members, so the
  // object must outlive their use.
  Project project(const std::string& org, const std::string& name, const std::string& version,
                  const ResolveParams& params = {}) {
    RawPomLookup raw = [this](const Module& m, const std::string& v) -> const Pom* {
      std::string key = m.toString() + ":" + v;
      auto it = texts_.find(key);
      // A lookup of an unknown POM throws rather than returning null; the missing parent test
      // relies on this exact text.
      if (it == texts_.end()) throw MissingModule{key, {"not found: " + key}};
      // emplace keeps the Pom already stored under the key, and map nodes do not move, so pointers
      // given out earlier stay valid.
      return &parsed_.emplace(key, parsePom(it->second)).first->second;
    };
    // The lambda refers to its own variable, so a BOM that imports another BOM comes back through
    // the same lookup. That is why it captures by reference and has a named function type instead
    // of auto.
    ProjectLookup bom = [&](const Module& m, const std::string& v) -> const Project* {
      boms_.push_back(effectiveProject(m, v, raw, bom, params).value());
      return &boms_.back();
    };
    return effectiveProject({org, name}, version, raw, bom, params).value();
  }

 private:
  std::map<std::string, std::string> texts_;
  std::map<std::string, Pom> parsed_;
  // A deque, because adding at its end leaves references to earlier elements valid. A vector could
  // move the projects while effectiveProject still holds pointers to them.
  std::deque<Project> boms_;
};

// The arguments go into the XML unescaped, so they must hold no markup; a "${...}" reference is
// passed through for the POM code to expand.
std::string dependency(const std::string& g, const std::string& a, const std::string& v) {
  return "<dependency><groupId>" + g + "</groupId><artifactId>" + a + "</artifactId><version>" + v +
         "</version></dependency>";
}

TEST(ProjectTest, PropertiesComeFromTheNearestPomAndBuiltInsWin) {
  Poms poms;
  // Three levels define overlapping properties: "a" only here, "b" again in the parent and "c"
  // again in the child. The nearest definition wins for each, so "${a}-${b}-${c}" becomes
  // "gp-p-c".
  poms.add("o:gp:1",
           "<groupId>o</groupId><artifactId>gp</artifactId><version>1</version>"
           "<properties><a>gp</a><b>gp</b><c>gp</c></properties>");
  poms.add("o:p:1",
           "<parent><groupId>o</groupId><artifactId>gp</artifactId><version>1</version></parent>"
           "<artifactId>p</artifactId><properties><b>p</b><c>p</c></properties>");
  poms.add("o:c:2",
           "<parent><groupId>o</groupId><artifactId>p</artifactId><version>1</version></parent>"
           "<artifactId>c</artifactId><version>2</version>"
           "<properties><c>c</c><project.version>9</project.version></properties>"
           "<dependencies>" +
               dependency("${project.groupId}", "x", "${a}-${b}-${c}") +
               dependency("o", "y", "${project.version}") +
               dependency("o", "z", "${parent.version}") + dependency("o", "w", "${nope}") +
               "</dependencies>");
  Project p = poms.project("o", "c", "2");
  ASSERT_EQ(p.dependencies.size(), 4u);
  EXPECT_EQ(p.dependencies[0].module.organization, "o");  // groupId inherited from the parent
  EXPECT_EQ(p.dependencies[0].version, "gp-p-c");
  // The child declares a project.version property of 9, but the built-in value, its real version
  // 2, takes precedence.
  EXPECT_EQ(p.dependencies[1].version, "2");
  // This is the version of the direct parent, o:p:1, not of the child.
  EXPECT_EQ(p.dependencies[2].version, "1");
  // An unknown property is no error: the reference stays in the text as written.
  EXPECT_EQ(p.dependencies[3].version, "${nope}");
}

TEST(ProjectTest, ProfilesActivateOnPropertiesOsAndJdk) {
  struct Case {
    const char* activation;
    bool active;
  };
  // A plain JDK number matches whole leading parts of the version: 17 and 17.0 fit 17.0.2, but 1
  // does not. A leading "!" turns a property, OS or JDK condition around, with the exception noted
  // on its row.
  const Case kCases[] = {
      {"<activeByDefault>true</activeByDefault>", true},
      {"<property><name>flag</name></property>", true},
      {"<property><name>!flag</name></property>", false},
      {"<property><name>mode</name><value>fast</value></property>", true},
      {"<property><name>mode</name><value>!fast</value></property>", false},
      {"<property><name>absent</name></property>", false},
      {"<os><family>unix</family></os>", true},
      {"<os><family>windows</family></os>", false},
      {"<os><name>!windows</name><arch>amd64</arch></os>", true},
      {"<jdk>17</jdk>", true},
      {"<jdk>1.8</jdk>", false},
      {"<jdk>[11,)</jdk>", true},
      {"<jdk>!17</jdk>", false},
      {"<jdk>!1.5</jdk>", false},  // a version that no JDK has, not a negation
      {"<jdk>17.0</jdk>", true},
      {"<jdk>1</jdk>", false},
      {"<jdk>[17,18),[1.8,11)</jdk>", false},  // of a union, the last range counts
      {"<jdk>[1.8,11),[17,)</jdk>", true},
      {"<jdk>[1.8,11),[21,)</jdk>", false},
  };
  ResolveParams params;
  // Only the properties and the JDK are set, so the OS rows depend on the default values of
  // ResolveParams and not on the machine running the test.
  params.properties = {{"flag", ""}, {"mode", "fast"}};
  params.jdkVersion = "17.0.2";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.activation);
    Poms poms;
    // The profile supplies both the dependency and the property that its version uses. A version
    // of 2 therefore shows that the two parts of the profile were taken over together.
    poms.add("o:m:1",
             std::string("<groupId>o</groupId><artifactId>m</artifactId><version>1</version>"
                         "<profiles><profile><id>x</id><activation>") +
                 c.activation +
                 "</activation><properties><v>2</v></properties>"
                 "<dependencies>" +
                 dependency("o", "dep", "${v}") + "</dependencies></profile></profiles>");
    Project p = poms.project("o", "m", "1", params);
    // Must stop the test on a mismatch, because the next check reads the first element.
    ASSERT_EQ(p.dependencies.size(), c.active ? 1u : 0u);
    if (c.active) {
      EXPECT_EQ(p.dependencies[0].version, "2");
    }
  }
}

TEST(ProjectTest, OsConditionsAreCheckedAgainstThisMachine) {
  // The kernel release is read at run time, so the first case matches on whichever machine runs
  // the test, and the second names a release that should match none.
  struct utsname u {};
  ASSERT_EQ(uname(&u), 0);
  const std::pair<std::string, bool> kCases[] = {
      {std::string("<os><version>") + u.release + "</version></os>", true},
      {"<os><version>0.0-none</version></os>", false},
  };
  for (const auto& [activation, active] : kCases) {
    SCOPED_TRACE(activation);
    Poms poms;
    poms.add("o:m:1",
             "<groupId>o</groupId><artifactId>m</artifactId><version>1</version>"
             "<profiles><profile><id>x</id><activation>" +
                 activation + "</activation><dependencies>" + dependency("o", "dep", "1") +
                 "</dependencies></profile></profiles>");
    // Unlike the profile table above, this takes the parameters from the running system.
    Project p = poms.project("o", "m", "1", ResolveParams::thisMachine());
    EXPECT_EQ(p.dependencies.size(), active ? 1u : 0u);
  }
}

TEST(ProjectTest, ActiveByDefaultYieldsToAnotherActiveProfile) {
  Poms poms;
  poms.add("o:m:1",
           "<groupId>o</groupId><artifactId>m</artifactId><version>1</version><profiles>"
           "<profile><id>d</id><activation><activeByDefault>true</activeByDefault></activation>"
           "<dependencies>" +
               dependency("o", "bydefault", "1") +
               "</dependencies></profile>"
               "<profile><id>os</id><activation><os><family>unix</family></os></activation>"
               "<dependencies>" +
               dependency("o", "byos", "1") +
               "</dependencies></profile>"
               "</profiles>");
  // Both profiles would be active on their own, but activeByDefault counts only while no other
  // profile of the POM is active. The OS condition holds under the default parameters, so
  // "bydefault" is left out.
  Project p = poms.project("o", "m", "1");
  ASSERT_EQ(p.dependencies.size(), 1u);
  EXPECT_EQ(p.dependencies[0].module.name, "byos");
}

TEST(ProjectTest, ManagementOrderIsOwnThenImportsThenParents) {
  Poms poms;
  // The versions are words naming the POM they come from, so the final list shows directly which
  // source supplied each one.
  poms.add("o:bom:1",
           "<groupId>o</groupId><artifactId>bom</artifactId><version>1</version>"
           "<dependencyManagement><dependencies>" +
               dependency("o", "a", "bom") + dependency("o", "b", "bom") +
               "</dependencies></dependencyManagement>");
  poms.add("o:parent:1",
           "<groupId>o</groupId><artifactId>parent</artifactId><version>1</version>"
           "<dependencyManagement><dependencies>" +
               dependency("o", "a", "parent") + dependency("o", "b", "parent") +
               dependency("o", "c", "parent") + "</dependencies></dependencyManagement>");
  // The module manages only "a" itself and imports the BOM for the rest. Its dependencies a, b and
  // c carry no version, so management has to supply one, while d brings its own and is managed
  // nowhere.
  poms.add("o:m:1",
           "<parent><groupId>o</groupId><artifactId>parent</artifactId><version>1</version>"
           "</parent><artifactId>m</artifactId><dependencyManagement><dependencies>" +
               dependency("o", "a", "own") +
               "<dependency><groupId>o</groupId><artifactId>bom</artifactId><version>1</version>"
               "<type>pom</type><scope>import</scope></dependency>"
               "</dependencies></dependencyManagement><dependencies>"
               "<dependency><groupId>o</groupId><artifactId>a</artifactId></dependency>"
               "<dependency><groupId>o</groupId><artifactId>b</artifactId></dependency>"
               "<dependency><groupId>o</groupId><artifactId>c</artifactId></dependency>"
               "<dependency><groupId>o</groupId><artifactId>d</artifactId><version>given"
               "</version></dependency></dependencies>");
  Project p = poms.project("o", "m", "1");
  std::vector<std::string> versions;
  for (const auto& d : p.dependencies) versions.push_back(d.version);
  // "a" is managed in all three places and takes the module's own entry; "b" is in the BOM and the
  // parent, and the import wins; "c" is left to the parent.
  EXPECT_EQ(versions, (std::vector<std::string>{"own", "bom", "parent", "given"}));
}

TEST(ProjectTest, ImportedEntriesBringTheirScopeAndExclusions) {
  Poms poms;
  poms.add("o:bom:1",
           "<groupId>o</groupId><artifactId>bom</artifactId><version>1</version>"
           "<dependencyManagement><dependencies><dependency><groupId>o</groupId>"
           "<artifactId>a</artifactId><version>2</version><scope>runtime</scope><exclusions>"
           "<exclusion><groupId>x</groupId><artifactId>y</artifactId></exclusion></exclusions>"
           "</dependency></dependencies></dependencyManagement>");
  // The dependency on "a" gives only its group and name, so the version, scope and exclusion
  // checked below can come from nowhere but the BOM's entry.
  poms.add("o:m:1",
           "<groupId>o</groupId><artifactId>m</artifactId><version>1</version>"
           "<dependencyManagement><dependencies><dependency><groupId>o</groupId>"
           "<artifactId>bom</artifactId><version>1</version><type>pom</type><scope>import</scope>"
           "</dependency></dependencies></dependencyManagement><dependencies><dependency>"
           "<groupId>o</groupId><artifactId>a</artifactId></dependency></dependencies>");
  Project p = poms.project("o", "m", "1");
  ASSERT_EQ(p.dependencies.size(), 1u);
  EXPECT_EQ(p.dependencies[0].version, "2");
  EXPECT_EQ(p.dependencies[0].scope, "runtime");
  // Guards the index on the next line.
  ASSERT_EQ(p.dependencies[0].exclusions.size(), 1u);
  EXPECT_EQ(p.dependencies[0].exclusions[0].toString(), "x:y");
}

TEST(ProjectTest, ActiveProfileDeclarationReplacesThePomsOwn) {
  Poms poms;
  poms.add("o:m:1",
           "<groupId>o</groupId><artifactId>m</artifactId><version>1</version><dependencies>" +
               dependency("o", "a", "1") + dependency("o", "b", "1") +
               "</dependencies><profiles><profile><id>p</id><activation><activeByDefault>true"
               "</activeByDefault></activation><dependencies>" +
               dependency("o", "a", "2") + "</dependencies></profile></profiles>");
  Project p = poms.project("o", "m", "1");
  std::vector<std::string> deps;
  for (const auto& d : p.dependencies) deps.push_back(d.module.name + ":" + d.version);
  // The profile's "a" takes the place of the POM's "a" instead of standing beside it, and "b",
  // which the profile does not mention, is kept.
  EXPECT_EQ(deps, (std::vector<std::string>{"a:2", "b:1"}));
}

// Both declarations stay; resolution reconciles them to the higher version.
TEST(ProjectTest, DependencyDeclaredTwiceIsKeptTwice) {
  Poms poms;
  poms.add("o:parent:1",
           "<groupId>o</groupId><artifactId>parent</artifactId><version>1</version>"
           "<dependencies>" +
               dependency("o", "a", "0.5") + "</dependencies>");
  poms.add("o:m:1",
           "<parent><groupId>o</groupId><artifactId>parent</artifactId><version>1</version>"
           "</parent><artifactId>m</artifactId><dependencies>" +
               dependency("o", "a", "2") + dependency("o", "a", "1") + "</dependencies>");
  // Three declarations of "a" go in and two come out. A child's declaration replaces the inherited
  // 0.5, but two in the same POM do not replace each other, and their order is kept.
  Project p = poms.project("o", "m", "1");
  std::vector<std::string> versions;
  for (const auto& d : p.dependencies) versions.push_back(d.version);
  EXPECT_EQ(versions, (std::vector<std::string>{"2", "1"}));  // the parent's is overridden
}

// Each POM's BOM imports are read with its own properties and its ancestors', never its
// descendants'.
TEST(ProjectTest, ParentImportsUseTheParentsProperties) {
  Poms poms;
  // Each BOM manages "a" at its own version number, so the version "a" ends up with tells which
  // BOM was imported.
  for (const char* v : {"1", "2"}) {
    poms.add(std::string("o:bom:") + v,
             std::string("<groupId>o</groupId><artifactId>bom</artifactId><version>") + v +
                 "</version><dependencyManagement><dependencies>" + dependency("o", "a", v) +
                 "</dependencies></dependencyManagement>");
  }
  poms.add("o:grand:1",
           "<groupId>o</groupId><artifactId>grand</artifactId><version>1</version>"
           "<properties><bom.version>1</bom.version></properties>");
  // The import's version is a reference defined one level up as 1 and one level down as 2. Only
  // the value from above may be used, or the child would change which BOM its parent imports.
  poms.add("o:parent:1",
           "<parent><groupId>o</groupId><artifactId>grand</artifactId><version>1</version>"
           "</parent><artifactId>parent</artifactId><dependencyManagement><dependencies>"
           "<dependency><groupId>o</groupId><artifactId>bom</artifactId>"
           "<version>${bom.version}</version><type>pom</type><scope>import</scope></dependency>"
           "</dependencies></dependencyManagement>");
  poms.add("o:m:1",
           "<parent><groupId>o</groupId><artifactId>parent</artifactId><version>1</version>"
           "</parent><artifactId>m</artifactId><properties><bom.version>2</bom.version>"
           "</properties><dependencies><dependency><groupId>o</groupId><artifactId>a"
           "</artifactId></dependency><dependency><groupId>o</groupId><artifactId>b"
           "</artifactId><version>${bom.version}</version></dependency></dependencies>");
  Project p = poms.project("o", "m", "1");
  ASSERT_EQ(p.dependencies.size(), 2u);
  EXPECT_EQ(p.dependencies[0].version, "1");  // from bom 1, as the parent's chain says
  EXPECT_EQ(p.dependencies[1].version, "2");  // the child's own use sees the child's value
}

// A property used many times over in its own or its neighbours' values costs linear work, or
// fails clearly where the text it would give is beyond any real POM.
TEST(ProjectTest, PropertyExpansionIsBounded) {
  // A value made of 40 references to itself: expanding them again at each level would multiply the
  // text by 40 every time.
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += "${a}";
  Poms poms;
  poms.add("o:wide:1",
           "<groupId>o</groupId><artifactId>wide</artifactId><version>1</version>"
           "<properties><a>" +
               wide + "</a></properties><dependencies>" + dependency("o", "x", "${a}") +
               "</dependencies>");
  // Each property holds the one before it twice, so p<i> has 8 * 2^i characters. p20 comes to
  // exactly 8388608, the limit in the error below, p21 would pass it, and p39 would need about 4.4
  // trillion.
  std::string chain = "<p0>xxxxxxxx</p0>";
  for (int i = 1; i < 40; ++i) {
    chain += "<p" + std::to_string(i) + ">${p" + std::to_string(i - 1) + "}${p" +
             std::to_string(i - 1) + "}</p" + std::to_string(i) + ">";
  }
  poms.add("o:doubling:1",
           "<groupId>o</groupId><artifactId>doubling</artifactId><version>1</version>"
           "<properties>" +
               chain + "</properties><dependencies>" + dependency("o", "x", "${p39}") +
               "</dependencies>");
  // The body runs on another thread, which is why a hang can be noticed at all. A failed ASSERT
  // inside it leaves only the lambda.
  testing::expectWithin(std::chrono::seconds(120), [&] {
    Project p = poms.project("o", "wide", "1");
    ASSERT_EQ(p.dependencies.size(), 1u);
    std::string expected;
    for (int i = 0; i < 40; ++i) expected += "${a}";
    EXPECT_EQ(p.dependencies[0].version, expected);  // the self-reference is left as written
    try {
      poms.project("o", "doubling", "1");
      ADD_FAILURE() << "expanded";
    } catch (const PomError& e) {
      EXPECT_EQ(e.message(), "POM properties expand to more than 8388608 characters");
    }
  });
}

TEST(ProjectTest, MissingParentIsReported) {
  Poms poms;
  poms.add("o:m:1",
           "<parent><groupId>o</groupId><artifactId>gone</artifactId><version>3</version>"
           "</parent><artifactId>m</artifactId>");
  try {
    poms.project("o", "m", "1");
    FAIL() << "built";
  } catch (const MissingModule& e) {
    // The error names the parent that could not be found, not the module that was asked for.
    EXPECT_EQ(e.coordinates, "o:gone:3");
    EXPECT_EQ(e.errors, std::vector<std::string>{"not found: o:gone:3"});
    // A project error like any other: reported with its text, and never taken for fatal.
    EXPECT_EQ(e.toString(),
              "vorn::resolver::maven::MissingModule: Error downloading o:gone:3\n"
              "  not found: o:gone:3");
    // Has to be called inside the handler, since current_exception is empty outside it.
    EXPECT_TRUE(NonFatal::isNonFatal(std::current_exception()));
  }
}

}  // namespace
}  // namespace vorn::resolver::maven
