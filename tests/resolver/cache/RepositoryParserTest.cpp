#include <gtest/gtest.h>

#include <sstream>

#include "resolver/repo/DefaultRepositories.hpp"
#include "resolver/repo/RepositoryParser.hpp"
#include "shared/Error.hpp"
#include "support/FileText.hpp"
#include "support/TempDir.hpp"

namespace vorn::resolver {
namespace {

const EnvMap kEnv{{"HOME", "/home/u"}};

Repository maven(std::string root, std::optional<Authentication> auth = std::nullopt) {
  return MavenRepository{std::move(root), std::move(auth)};
}

const std::string kIvy2Local = std::string("file:/home/u/.ivy2/local/") + kDefaultIvyPattern;

TEST(RepositoryParserTest, ReadsEveryKindOfString) {
  struct Case {
    std::string text;
    Repository repository;
  };
  const Case cases[] = {
      {"central", maven("https://repo1.maven.org/maven2")},
      {"jitpack", maven("https://jitpack.io")},
      {"google", maven("https://maven.google.com")},
      {"clojars", maven("https://repo.clojars.org")},
      {"sonatype:releases", maven("https://oss.sonatype.org/content/repositories/releases")},
      {"apache:snapshots", maven("https://repository.apache.org/content/repositories/snapshots")},
      {"m2Local", maven("file:/home/u/.m2/repository")},
      {"m2local", maven("file:/home/u/.m2/repository")},
      {"ivy2Local", IvyRepository{kIvy2Local, {}, {}}},
      {"ivy2local", IvyRepository{kIvy2Local, {}, {}}},
      {"https://repo.example/maven2/", maven("https://repo.example/maven2")},
      {"file:/srv/repo", maven("file:/srv/repo")},
      {"https://alice:s3cret@repo.example:8443/m2",
       maven("https://repo.example:8443/m2", Authentication{"alice", "s3cret"})},
      // One or three slashes, as libcurl reads them: the credentials still come out.
      {"https:/alice:s3cret@repo.example/m2",
       maven("https:/repo.example/m2", Authentication{"alice", "s3cret"})},
      {"https:///alice:s3cret@repo.example/m2",
       maven("https:///repo.example/m2", Authentication{"alice", "s3cret"})},
      {"https:/alice@repo.example/m2",
       maven("https:/repo.example/m2", Authentication{"alice", "", true})},
      // A bare "@" is no user: nothing to send, nothing in the cache path.
      {"https://@repo.example/m2", maven("https://repo.example/m2")},
      {"ivy:file:///srv/ivy/[organisation]/[module]/[revision]/[artifact].[ext]",
       IvyRepository{
           "file:///srv/ivy/[organisation]/[module]/[revision]/[artifact].[ext]", {}, {}}},
      {"central:maven-snapshots", maven("https://central.sonatype.com/repository/maven-snapshots")},
      {"sonatype-s01:releases",
       maven("https://s01.oss.sonatype.org/content/repositories/releases")},
      {"bintray:scalameta", maven("https://dl.bintray.com/scalameta/maven")},
      {"bintray:owner/repo", maven("https://dl.bintray.com/owner/repo")},
      {"bintray-ivy:sbt/sbt-plugin-releases/",
       IvyRepository{
           std::string("https://dl.bintray.com/sbt/sbt-plugin-releases/") + kDefaultIvyPattern,
           {},
           {}}},
      {"typesafe:releases", maven("https://repo.typesafe.com/typesafe/releases")},
      {"typesafe:ivy-releases",
       IvyRepository{
           std::string("https://repo.typesafe.com/typesafe/ivy-releases/") + kDefaultIvyPattern,
           {},
           {}}},
      {"sbt-maven:releases", maven("https://repo.scala-sbt.org/scalasbt/maven-releases")},
      {"sbt-plugin:releases",
       IvyRepository{std::string("https://repo.scala-sbt.org/scalasbt/sbt-plugin-releases/") +
                         kDefaultIvyPattern,
                     {},
                     {}}},
      {"scala-integration", maven("https://scala-ci.typesafe.com/artifactory/scala-integration")},
      {"scala-nightlies", maven("https://scala-ci.typesafe.com/artifactory/scala-integration")},
      {"jcenter", maven("https://jcenter.bintray.com")},
      {"gcs", maven("https://maven-central.storage-download.googleapis.com/maven2")},
      {"gcs-eu", maven("https://maven-central-eu.storage-download.googleapis.com/maven2")},
      {"gcs-asia", maven("https://maven-central-asia.storage-download.googleapis.com/maven2")},
      {"ivy2Cache",
       IvyRepository{"file:/home/u/.ivy2/cache/(scala_[scalaVersion]/)(sbt_[sbtVersion]/)"
                     "[organisation]/[module]/[type]s/[artifact]-[revision](-[classifier]).[ext]",
                     "file:/home/u/.ivy2/cache/(scala_[scalaVersion]/)(sbt_[sbtVersion]/)"
                     "[organisation]/[module]/[type]-[revision](-[classifier]).[ext]",
                     {}}},
      {"/srv/some/m2/", maven("file:/srv/some/m2")},
      {"//srv/some/m2", maven("file:/srv/some/m2")},  // not the host "srv"
      // "://" inside the path is no authority: the root of the folder "/srv/a://u:p@h/m2".
      {"file:/srv/a://u:p@h/m2", maven("file:/srv/a://u:p@h/m2")},
      // A file URL has no authority after one slash: "u:p@h" is a folder, kept as written.
      {"file:/u:p@h/rel\x01ses", maven("file:/u:p@h/rel\x01ses")},
      // A root without credentials stays as written, even with bytes a URL parser refuses.
      {"https://h/relea\xff\xffses", maven("https://h/relea\xff\xffses")},
      {"repo/path", maven("file:" + (std::filesystem::current_path() / "repo/path").string())},
      {"ivy:/srv/ivy/[organisation]/[module]/[revision]/[artifact].[ext]",
       IvyRepository{"file:/srv/ivy/[organisation]/[module]/[revision]/[artifact].[ext]", {}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = RepositoryParser::repository(c.text, kEnv);
    ASSERT_TRUE(parsed.isSuccess()) << parsed.failure()->error;
    EXPECT_EQ(parsed.get(), c.repository);
  }
}

TEST(RepositoryParserTest, NamesWhatIsWrongWithABadString) {
  const std::pair<std::string, std::string> cases[] = {
      {"foo", "Error parsing URL foo (no protocol: foo)"},
      {"gopher://x/y", "Error parsing URL gopher://x/y (unknown protocol: gopher)"},
      {"ivy:nowhere", "Error parsing URL nowhere (no protocol: nowhere)"},
      // A string that does not parse may still hold a real password: errors get printed.
      {"gopher://alice:s3cret@x/y",
       "Error parsing URL gopher://alice:****@x/y (unknown protocol: "
       "gopher)"},
      {"alice:s3cret@repo.example/m2",
       "Error parsing URL alice:****@repo.example/m2 (unknown protocol: alice)"},
      {"ivy:sftp://alice:s3cret@x/[module]",
       "Error parsing URL sftp://alice:****@x/[module] (unknown protocol: sftp)"},
      {"gopher://alice@x/y", "Error parsing URL gopher://alice@x/y (unknown protocol: gopher)"},
      // Credentials where libcurl finds no authority: refused, the password masked.
      {"https:////alice:s3cret@repo.example/m2",
       "Error parsing URL https:////alice:****@repo.example/m2 (malformed URL)"},
      {"https:alice:s3cret@repo.example/m2",
       "Error parsing URL https:****@repo.example/m2 (malformed URL)"},
      {"jar:http://alice:s3cret@x/r.jar!/",
       "Error parsing URL jar:http://alice:****@x/r.jar!/ (malformed URL)"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto parsed = RepositoryParser::repository(text, kEnv);
    ASSERT_TRUE(parsed.isFailure());
    EXPECT_EQ(parsed.failure()->error, message);
  }
}

TEST(RepositoryParserTest, RefusesAPathNamingAFile) {
  testing::TempDir tmp;
  const std::string file = (tmp.path() / "not-a-folder").string();
  testing::writeText(file, "x");
  auto parsed = RepositoryParser::repository(file, kEnv);
  ASSERT_TRUE(parsed.isFailure());
  EXPECT_EQ(parsed.failure()->error, "Error parsing URL " + file + " (no protocol: " + file +
                                         "), and " + file + " not a directory");
}

TEST(RepositoryParserTest, NeverShowsAPassword) {
  auto parsed = RepositoryParser::repository("https://alice:s3cret@repo.example/m2", kEnv);
  std::string text = toString(parsed.get());
  EXPECT_EQ(text, "MavenRepository(https://repo.example/m2)");
  EXPECT_EQ((Authentication{"alice", "s3cret"}.toString()), "Authentication(alice, ****)");
}

TEST(DefaultRepositoriesTest, FollowsCoursierRepositories) {
  const std::vector<Repository> builtin{IvyRepository{kIvy2Local, {}, {}},
                                        maven("https://repo1.maven.org/maven2")};
  struct Case {
    std::optional<std::string> value;
    std::vector<Repository> expected;
  };
  const Case cases[] = {
      {std::nullopt, builtin},
      {"", builtin},
      {" \t\n ", builtin},
      {"central|https://r.example/m2/",
       {maven("https://repo1.maven.org/maven2"), maven("https://r.example/m2")}},
      {"  https://r.example/a|b \n central ",
       {maven("https://r.example/a|b"), maven("https://repo1.maven.org/maven2")}},
      {"||jitpack||", {maven("https://jitpack.io")}},
      {"https://r.example/x|default", {maven("https://r.example/x"), builtin[0], builtin[1]}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    EnvMap env = kEnv;
    if (c.value) env.set("COURSIER_REPOSITORIES", *c.value);
    std::ostringstream warnings;
    EXPECT_EQ(defaultRepositories(env, warnings), c.expected);
    EXPECT_EQ(warnings.str(), "");
  }
}

TEST(DefaultRepositoriesTest, IgnoresABadValueWithAWarning) {
  EnvMap env = kEnv;
  env.set("COURSIER_REPOSITORIES", "nope|central|also-bad");
  std::ostringstream warnings;
  auto repos = defaultRepositories(env, warnings);
  EXPECT_EQ(repos, builtinDefaultRepositories(env));
  EXPECT_EQ(warnings.str(),
            "Ignoring environment variable COURSIER_REPOSITORIES, error parsing repositories "
            "from it:\n"
            "  Error parsing URL nope (no protocol: nope)\n"
            "  Error parsing URL also-bad (no protocol: also-bad)\n");
}

TEST(IvyPatternTest, FillsTokensAndDropsIncompleteGroups) {
  std::map<std::string, std::string> vars{{"organisation", "org.x"}, {"module", "m"},
                                          {"revision", "1.0"},       {"type", "jar"},
                                          {"artifact", "m"},         {"ext", "jar"}};
  EXPECT_EQ(IvyPattern::substitute(kDefaultIvyPattern, vars), "org.x/m/1.0/jars/m.jar");
  vars["classifier"] = "sources";
  vars["scalaVersion"] = "2.12";
  EXPECT_EQ(IvyPattern::substitute(kDefaultIvyPattern, vars),
            "org.x/m/scala_2.12/1.0/jars/m-sources.jar");
  vars.erase("revision");
  try {
    IvyPattern::substitute("[module]/[revision]", vars);
    ADD_FAILURE() << "no error";
  } catch (const InvalidArgument& e) {
    EXPECT_EQ(e.message().value_or(""),
              "Variable revision not found in pattern [module]/[revision]");
  }
}

}  // namespace
}  // namespace vorn::resolver
