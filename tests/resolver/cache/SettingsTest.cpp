#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "resolver/cache/CacheSettings.hpp"
#include "shared/Error.hpp"
#include "support/TempDir.hpp"

namespace vorn::resolver {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(CacheSettingsTest, FindsTheCacheFolders) {
  struct Case {
    EnvMap env;
    fs::path v1, arc;
  };
  const Case cases[] = {
#ifdef __APPLE__
      {{{"HOME", "/h"}}, "/h/Library/Caches/Coursier/v1", "/h/Library/Caches/Coursier/arc"},
      {{{"HOME", "/h"}, {"XDG_CACHE_HOME", "/x"}},
       "/h/Library/Caches/Coursier/v1",
       "/h/Library/Caches/Coursier/arc"},
#else
      {{{"HOME", "/h"}}, "/h/.cache/coursier/v1", "/h/.cache/coursier/arc"},
      {{{"HOME", "/h"}, {"XDG_CACHE_HOME", ""}}, "/h/.cache/coursier/v1", "/h/.cache/coursier/arc"},
      {{{"HOME", "/h"}, {"XDG_CACHE_HOME", "/x"}}, "/x/coursier/v1", "/x/coursier/arc"},
#endif
      {{{"HOME", "/h"}, {"COURSIER_CACHE", "/c"}, {"COURSIER_ARCHIVE_CACHE", "/a"}}, "/c", "/a"},
      // Empty is not unset: coursier takes it for the current folder.
      {{{"HOME", "/h"}, {"COURSIER_CACHE", ""}, {"COURSIER_ARCHIVE_CACHE", ""}},
       fs::current_path(),
       fs::current_path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v1.string());
    auto s = CacheSettings::fromEnv(c.env);
    EXPECT_EQ(s.location, c.v1);
    EXPECT_EQ(s.archiveLocation, c.arc);
  }
}

TEST(CacheSettingsTest, ReadsTtlAndMode) {
  const std::pair<std::string, std::optional<std::optional<std::chrono::milliseconds>>> ttls[] = {
      {"24 hours", std::optional<std::chrono::milliseconds>(24h)},
      {"10s", std::optional<std::chrono::milliseconds>(10s)},
      {"500ms", std::optional<std::chrono::milliseconds>(500ms)},
      {"2 minutes", std::optional<std::chrono::milliseconds>(2min)},
      {"1d", std::optional<std::chrono::milliseconds>(24h)},
      {"3 hrs", std::optional<std::chrono::milliseconds>(3h)},
      {"1.5h", std::optional<std::chrono::milliseconds>(90min)},
      {"2e3ms", std::optional<std::chrono::milliseconds>(2s)},
      {"1500 micros", std::optional<std::chrono::milliseconds>(1ms)},
      {"0", std::optional<std::chrono::milliseconds>(0ms)},
      {"000", std::optional<std::chrono::milliseconds>(0ms)},
      {"-5s", std::optional<std::chrono::milliseconds>(0ms)},
      {"MinusInf", std::optional<std::chrono::milliseconds>(0ms)},
      {"Inf", std::optional<std::chrono::milliseconds>()},
      {"+Inf", std::optional<std::chrono::milliseconds>()},
      // No unit, or one scala's Duration does not know (units are case-sensitive).
      {"10", std::nullopt},
      {"1.5", std::nullopt},
      {"10 Seconds", std::nullopt},
      {"inf", std::nullopt},
      {"soon", std::nullopt},
      {"5 fortnights", std::nullopt},
      {"1e400s", std::nullopt},
      {"s", std::nullopt},
      // The clock holds at most 2^63-1 nanoseconds (106751 days and a bit); more is an error
      // for scala's Duration, so the TTL stays unreadable.
      {"106751d", std::optional<std::chrono::milliseconds>(106751 * 24h)},
      {"9223372036854775807ns", std::optional<std::chrono::milliseconds>(9223372036854ms)},
      {"106752d", std::nullopt},
      {"200000d", std::nullopt},
      {"-200000d", std::nullopt},
      {"9223372036855ms", std::nullopt},
      {"9223372036854775808ns", std::nullopt},
      {"1e300h", std::nullopt},
  };
  for (const auto& [text, expected] : ttls) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parseTtl(text), expected);
  }
  auto s = CacheSettings::fromEnv(
      {{"HOME", "/h"}, {"COURSIER_TTL", "10s"}, {"COURSIER_MODE", "offline"}});
  EXPECT_EQ(s.ttl, std::optional<std::chrono::milliseconds>(10s));
  EXPECT_TRUE(s.offline);
  auto d = CacheSettings::fromEnv({{"HOME", "/nonexistent-home"}, {"COURSIER_TTL", "bad"}});
  EXPECT_EQ(d.ttl, std::optional<std::chrono::milliseconds>(24h));
  EXPECT_FALSE(d.offline);
  auto unitless = CacheSettings::fromEnv({{"HOME", "/h"}, {"COURSIER_TTL", "60"}});
  EXPECT_EQ(unitless.ttl, std::optional<std::chrono::milliseconds>(24h));
  auto tooLong = CacheSettings::fromEnv({{"HOME", "/h"}, {"COURSIER_TTL", "200000d"}});
  EXPECT_EQ(tooLong.ttl, std::optional<std::chrono::milliseconds>(24h));
}

TEST(CacheSettingsTest, ReadsTheModeAsCoursierDoes) {
  struct Case {
    std::string mode;
    bool offline;
    bool warned;
  };
  const Case cases[] = {
      {"offline", true, false},
      {"local", true, false},
      {"offline-no-changing,local", true, false},
      {"missing", false, false},
      {"offline,missing", false, false},
      {"update-changing", false, false},
      {"force", false, false},
      {"default", false, false},
      {"Offline", false, true},
      {"offline,", true, false},  // split as Java splits: no trailing empty part
      {",offline", false, true},
      {"sometimes", false, true},
  };
  std::ostringstream none;
  EXPECT_FALSE(CacheSettings::fromEnv({{"HOME", "/h"}, {"COURSIER_MODE", ",,"}}, none).offline);
  EXPECT_EQ(none.str(),
            "Warning: no mode found in COURSIER_MODE environment variable, ignoring it.\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    std::ostringstream warnings;
    auto s = CacheSettings::fromEnv({{"HOME", "/h"}, {"COURSIER_MODE", c.mode}}, warnings);
    EXPECT_EQ(s.offline, c.offline);
    EXPECT_EQ(warnings.str(),
              c.warned ? "Warning: unrecognized mode in COURSIER_MODE environment variable, "
                         "ignoring it.\n"
                       : "");
  }
}

DirectCredentials withRealm(DirectCredentials c, std::string realm) {
  c.realm = std::move(realm);
  return c;
}

TEST(CredentialsTest, ReadsInlineAndPropertiesForms) {
  EXPECT_EQ(Credentials::parseInline("repo.example alice:pa:ss\n\n# note\nother(realm) bob:x\n"
                                     "  h(the realm) carol:pw \nbad\n"),
            (std::vector<DirectCredentials>{{"repo.example", {"alice", "pa:ss"}},
                                            withRealm({"other", {"bob", "x"}}, "realm"),
                                            withRealm({"h", {"carol", "pw "}}, "the realm")}));
  EXPECT_EQ(
      Credentials::parseProperties("a.host=h1\na.username=u1\na.password=p1\n"
                                   "b.host=h2\nb.password=p2\n# b has no user: not an entry\n"),
      (std::vector<DirectCredentials>{{"h1", {"u1", "p1"}}}));
  DirectCredentials flagged{"h", {"u", "p"}, "Nexus", false, true, true};
  EXPECT_EQ(Credentials::parseProperties("r.host=h\nr.username=u\nr.password=p\nr.realm=Nexus\n"
                                         "r.auto=false\nr.https-only=TRUE\n"
                                         "r.pass-on-redirect=true\n"),
            std::vector<DirectCredentials>{flagged});
  // Written by a properties tool: blank separators, escaped ":" and "=", a continued line.
  EXPECT_EQ(Credentials::parseProperties("r.host repo.example\nr.username : alice\n"
                                         "r.password=p\\:w\\=x\\\n    yz\n"),
            (std::vector<DirectCredentials>{{"repo.example", {"alice", "p:w=xyz"}}}));
  EXPECT_EQ(Credentials::parseProperties("r.host=h\nr.username=u\nr.password=\\u12\n"),
            std::vector<DirectCredentials>{});

  testing::TempDir tmp;
  fs::create_directories(tmp.path() / "cfg");
  std::ofstream(tmp.path() / "cfg" / "credentials.properties")
      << "r.host=repo.example\nr.username=carol\nr.password=pw\n";
  EXPECT_EQ(Credentials::fromEnv({{"COURSIER_CONFIG_DIR", (tmp.path() / "cfg").string()}}),
            (std::vector<DirectCredentials>{{"repo.example", {"carol", "pw"}}}));
  EXPECT_EQ(
      Credentials::fromEnv({{"COURSIER_CREDENTIALS",
                             "file:" + (tmp.path() / "cfg" / "credentials.properties").string()}}),
      (std::vector<DirectCredentials>{{"repo.example", {"carol", "pw"}}}));
  EXPECT_EQ(Credentials::fromEnv({{"COURSIER_CREDENTIALS", "h u:p"}}),
            (std::vector<DirectCredentials>{{"h", {"u", "p"}}}));
}

// Each line as coursier's pattern reads it: host ([a-zA-Z0-9.-]*), an optional "(realm)",
// one or more spaces (not tabs), a user that starts with neither a space nor ":", ":", and the
// password to the line's end. Leading space characters (Unicode's, not tabs) are dropped.
TEST(CredentialsTest, ReadsInlineLinesAsCoursiersPatternDoes) {
  const std::pair<std::string, std::vector<DirectCredentials>> cases[] = {
      {"h u:p", {{"h", {"u", "p"}}}},
      {"h\tu:p", {}},
      {"h \tu:p", {{"h", {"\tu", "p"}}}},
      {"\th u:p", {}},
      {"  h u:p", {{"h", {"u", "p"}}}},
      {"\xC2\xA0\xE2\x80\x83h u:p", {{"h", {"u", "p"}}}},  // no-break and em spaces
      {"h    u:p q ", {{"h", {"u", "p q "}}}},
      {"h u:", {{"h", {"u", ""}}}},
      {"h :p", {}},
      {"h u", {}},
      {"h(a) b(c) u:p", {withRealm({"h", {"u", "p"}}, "a) b(c")}},
      {"h(realm)u:p", {}},
      {"h u:p\r\nh2 v:q", {{"h", {"u", "p"}}, {"h2", {"v", "q"}}}},
      {"h u:p\rh2 v:q", {{"h", {"u", "p"}}, {"h2", {"v", "q"}}}},
      // A line or paragraph separator ends what the pattern's "." matches.
      {"h u:pa\xE2\x80\xA8ss", {}},
      {"h(re\xC2\x85"
       "alm) u:p",
       {}},
      {"h u\xE2\x80\xA8x:p", {{"h", {"u\xE2\x80\xA8x", "p"}}}},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Credentials::parseInline(text), expected);
  }
  // The value keeps its last password's trailing blanks.
  EXPECT_EQ(Credentials::fromEnv({{"COURSIER_CREDENTIALS", " h u:p "}}),
            (std::vector<DirectCredentials>{{"h", {"u", "p "}}}));
  // A file URL with a host and no path names no file.
  EXPECT_EQ(Credentials::fromEnv({{"COURSIER_CREDENTIALS", "file://host"}}),
            std::vector<DirectCredentials>{});
}

TEST(CredentialsTest, FailsOnAnEntryMissingAField) {
  const std::pair<std::string, std::string> cases[] = {
      {"r.username=u\nr.password=p\n", "Property r.host not found in creds.properties"},
      {"r.username=u\nr.host=h\n", "Property r.password not found in creds.properties"},
      {"r.username=u\nr.host=h\nr.password=p\nr.https-only=yes\n",
       "Property r.https-only of creds.properties is neither true nor false: yes"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    try {
      Credentials::parseProperties(text, "creds.properties");
      ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.message().value_or(""), message);
    }
  }
}

TEST(CredentialsTest, ReadsEveryPropertiesFileOfTheConfigurationFolder) {
  testing::TempDir tmp;
  const fs::path cfg = tmp.path() / "cfg";
  fs::create_directories(cfg / "credentials");
  std::ofstream(cfg / "credentials.properties") << "a.host=h1\na.username=u1\na.password=p1\n";
  std::ofstream(cfg / "credentials" / "b.properties")
      << "b.host=h2\nb.username=u2\nb.password=p2\n";
  std::ofstream(cfg / "credentials" / ".hidden.properties")
      << "c.host=h3\nc.username=u\nc.password=p\n";
  std::ofstream(cfg / "credentials" / "notes.txt") << "d.host=h4\nd.username=u\nd.password=p\n";
  EXPECT_EQ(Credentials::fromEnv({{"COURSIER_CONFIG_DIR", cfg.string()}}),
            (std::vector<DirectCredentials>{{"h1", {"u1", "p1"}}, {"h2", {"u2", "p2"}}}));
  std::ofstream(cfg / "credentials" / "broken.properties") << "x.username=u\nx.password=p\n";
  try {
    CacheSettings::fromEnv({{"COURSIER_CONFIG_DIR", cfg.string()}});
    ADD_FAILURE() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.message().value_or(""), "Property x.host not found in " +
                                            (cfg / "credentials" / "broken.properties").string());
  }
}

TEST(CredentialsTest, PicksAnEntryByUrlAsCoursierDoes) {
  DirectCredentials plain{"Repo.Example", {"u", "p"}};
  DirectCredentials strict{"secure.example", {"s", "p"}};
  strict.httpsOnly = true;
  DirectCredentials manual{"manual.example", {"m", "p"}};
  manual.matchHost = false;
  DirectCredentials realm = withRealm({"realm.example", {"r", "p"}}, "Nexus");
  const std::vector<DirectCredentials> all{plain, strict, manual, realm};
  struct Case {
    std::string url;
    std::optional<std::string> realm;
    const DirectCredentials* expected;
  };
  const Case cases[] = {
      {"https://repo.example/x", {}, &all[0]},       {"http://repo.example/x", {}, &all[0]},
      {"ftp://repo.example/x", {}, nullptr},         {"https://other.example/x", {}, nullptr},
      {"https://secure.example/x", {}, &all[1]},     {"http://secure.example/x", {}, nullptr},
      {"https://manual.example/x", {}, nullptr},     {"https://realm.example/x", {}, nullptr},
      {"https://realm.example/x", "Nexus", &all[3]}, {"https://realm.example/x", "Other", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " " + c.realm.value_or("-"));
    EXPECT_EQ(Credentials::forUrl(all, c.url, c.realm), c.expected);
  }
  EXPECT_EQ(Credentials::forUser(all, "https://manual.example/x", "m"), &all[2]);
  EXPECT_EQ(Credentials::forUser(all, "https://manual.example/x", "n"), nullptr);
  EXPECT_EQ(Credentials::forUser(all, "http://secure.example/x", "s"), nullptr);
}

}  // namespace
}  // namespace vorn::resolver
