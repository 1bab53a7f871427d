/*
 * Checks how JVM id text and index JSON lead to one archive. An id is split into distribution and
 * version, an index is parsed for one operating system and architecture, and lookup joins the two
 * into an index key and an archive descriptor. Failures are caught by errorOf and compared as
 * whole messages, so new wording in the resolver has to be repeated here.
 */
#include <gtest/gtest.h>

#include "resolver/jvm/ArchiveType.hpp"
#include "resolver/jvm/JvmId.hpp"
#include "resolver/jvm/JvmIndex.hpp"
#include "shared/Error.hpp"
#include "support/JvmTestSupport.hpp"

namespace vorn::resolver {
namespace {

using testing::errorOf;

struct IdCase {
  std::string text;
  JvmId id;
};

// A text without a separator is either a temurin version ("21") or a name with an empty version
// ("zulu"). Splitting "adoptium@1:17" at ":" first would give "adoptium@1" and "17" instead.
TEST(JvmIdTest, SplitsDistributionAndVersion) {
  const IdCase cases[] = {
      {"zulu:25", {"zulu", "25"}},
      {"temurin@17.0.9", {"temurin", "17.0.9"}},
      {"graalvm-java17@22.3", {"graalvm-java17", "22.3"}},
      {"adoptium@1:17", {"adoptium", "1:17"}},  // "@" is looked for first
      {"21", {"temurin", "21"}},
      {"17.0.1", {"temurin", "17.0.1"}},
      {"zulu", {"zulu", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(JvmId::parse(c.text), c.id);
  }
}

TEST(JvmIdTest, RefusesEmptyParts) {
  // A bare "zulu" is a valid id but "zulu:" is not: once a separator is there, both sides must
  // hold text.
  for (std::string text : {"", ":17", "zulu:", "@", "zulu@"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(errorOf([&] { JvmId::parse(text); }), "Malformed JVM id '" + text + "'");
  }
}

TEST(ArchiveDescriptorTest, SplitsTypeAndUrl) {
  // The split is at the first "+", so the one in "a+b.tar.gz" stays in the URL.
  EXPECT_EQ(ArchiveDescriptor::parse("tgz+https://h/a+b.tar.gz"),
            (ArchiveDescriptor{ArchiveType::Tgz, "https://h/a+b.tar.gz"}));
  EXPECT_EQ(ArchiveDescriptor::parse("zip+file:/x.zip"),
            (ArchiveDescriptor{ArchiveType::Zip, "file:/x.zip"}));
  EXPECT_EQ(errorOf([] { ArchiveDescriptor::parse("https://h/a.tgz"); }),
            "Malformed url descriptor 'https://h/a.tgz'");
  // The "+" is present here, so the shape is right and only the type before it is refused.
  EXPECT_EQ(errorOf([] { ArchiveDescriptor::parse("rar+https://h/a.rar"); }),
            "Unrecognized archive type 'rar'");
}

// The all-platform form, with temurin's "1."-prefixed keys.
const char* const kIndexJson = R"({
  "linux": {
    "amd64": {
      "jdk@temurin": {
        "1.11.0.21": "tgz+https://h/temurin-11.0.21.tgz",
        "1.17.0.2": "tgz+https://h/temurin-17.0.2.tgz",
        "1.17.0.10": "tgz+https://h/temurin-17.0.10.tgz",
        "1.17.0.9": "tgz+https://h/temurin-17.0.9.tgz",
        "1.170.0": "tgz+https://h/temurin-170.tgz",
        "1.21.0.1": "zip+https://h/temurin-21.zip"
      },
      "jdk@zulu": {
        "25.0.1": "tgz+https://h/zulu-25.0.1.tgz",
        "25.0.4": "tgz+https://h/zulu-25.0.4.tgz",
        "25.0.4-ea": "tgz+https://h/zulu-25.0.4-ea.tgz",
        "26-ea": "tgz+https://h/zulu-26-ea.tgz",
        "8": "https://h/no-type.tgz"
      },
      "jre@zulu": {"25": "tgz+https://h/jre.tgz"}
    }
  },
  "darwin": {"arm64": {"jdk@zulu": {"25": "tgz+https://h/zulu-mac.tgz"}}}
})";

struct LookupCase {
  std::string id;
  std::string version;  // expected index key
  std::string url;
};

TEST(JvmIndexTest, PicksExactKeyElseNewestOfTheLine) {
  JvmIndex index = JvmIndex::parse(kIndexJson, "index.json", "linux", "amd64");
  const LookupCase cases[] = {
      {"temurin:17", "1.17.0.10", "https://h/temurin-17.0.10.tgz"},  // not 1.170.0
      {"17", "1.17.0.10", "https://h/temurin-17.0.10.tgz"},
      {"temurin:17.0.9", "1.17.0.9", "https://h/temurin-17.0.9.tgz"},
      {"temurin:1.17.0.2", "1.17.0.2", "https://h/temurin-17.0.2.tgz"},
      {"temurin", "1.170.0", "https://h/temurin-170.tgz"},
      {"zulu:25", "25.0.4", "https://h/zulu-25.0.4.tgz"},  // above its pre-release 25.0.4-ea
      {"zulu@25.0.1", "25.0.1", "https://h/zulu-25.0.1.tgz"},
      {"temurin:21", "1.21.0.1", "https://h/temurin-21.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    JvmIndexEntry entry = index.lookup(JvmId::parse(c.id), "linux", "amd64");
    EXPECT_EQ(entry.version, c.version);
    EXPECT_EQ(entry.archive.url, c.url);
  }
}

TEST(JvmIndexTest, ExplainsWhatIsMissing) {
  // Parsing accepts the zulu "8" entry, which has no archive type. Its descriptor is refused only
  // when lookup picks it, so one bad entry leaves its neighbours usable.
  JvmIndex index = JvmIndex::parse(kIndexJson, "index.json", "linux", "amd64");
  struct Case {
    std::string id, os, arch, error;
  };
  const Case cases[] = {
      // Only a version that nothing matches carries the "not found in index" prefix.
      {"zulu:25", "windows", "amd64", "No JVM found for OS windows"},
      {"zulu:25", "darwin", "amd64", "No JVM found for OS darwin and CPU architecture amd64"},
      {"corretto:17", "linux", "amd64", "JVM corretto not found"},
      {"temurin:99", "linux", "amd64",
       "JVM ID not found in index: No temurin version matching '99' found"},
      {"zulu:2", "linux", "amd64", "JVM ID not found in index: No zulu version matching '2' found"},
      {"zulu:8", "linux", "amd64", "Malformed url descriptor 'https://h/no-type.tgz'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id + " " + c.os + "/" + c.arch);
    EXPECT_EQ(errorOf([&] { index.lookup(JvmId::parse(c.id), c.os, c.arch); }), c.error);
  }
}

TEST(JvmIndexTest, ReadsThePlatformFormUnderTheGivenPlatform) {
  // The top-level keys are distributions, with no platform and no "jdk@" prefix, so parse files
  // them under its "linux" and "amd64" arguments. Asking for arm64 below therefore fails on the
  // architecture.
  JvmIndex index = JvmIndex::parse(R"({"zulu": {"25.0.4": "txz+https://h/z.tar.xz"},
                                       "temurin": {"1.17.0.9": "tgz+https://h/t.tgz"}})",
                                   "linux-amd64.json", "linux", "amd64");
  EXPECT_EQ(index.lookup(JvmId::parse("zulu:25"), "linux", "amd64").archive,
            (ArchiveDescriptor{ArchiveType::Txz, "https://h/z.tar.xz"}));
  EXPECT_EQ(index.lookup(JvmId::parse("17"), "linux", "amd64").version, "1.17.0.9");
  EXPECT_EQ(errorOf([&] { index.lookup(JvmId::parse("zulu:25"), "linux", "arm64"); }),
            "No JVM found for OS linux and CPU architecture arm64");
}

TEST(JvmIndexTest, ReportsUnreadableIndexFiles) {
  struct Case {
    std::string json, error;
  };
  // The "windows" row fails although linux is asked for, so other platforms' entries are checked
  // too. The path in a message starts at "$" and names the keys down to the wrong value.
  const Case cases[] = {
      {"[1]", "Error parsing JVM index src: expected an object at $"},
      {R"({"linux": {"amd64": {"jdk@zulu": {"25": 7}}}})",
       "Error parsing JVM index src: expected a text at $['linux']['amd64']['jdk@zulu']['25']"},
      {R"({"zulu": "25"})",
       "Error parsing JVM index src: neither the all-platform form nor a platform's form"},
      {R"({"zulu": {"25": 7}})", "Error parsing JVM index src: expected a text at $['zulu']['25']"},
      {R"({"linux": {"amd64": {"jdk@zulu": {"25": "tgz+u"}}}, "windows": 3})",
       "Error parsing JVM index src: expected an object at $['windows']"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(errorOf([&] { JvmIndex::parse(c.json, "src", "linux", "amd64"); }), c.error);
  }
  // An empty object is a valid index without entries, not an error.
  EXPECT_TRUE(JvmIndex::parse("{}", "src", "linux", "amd64").content().empty());
}

// A downloaded index is outside input: malformed text and hostile nesting give a clear error
// (the parser's own words, without the library's exception tag) instead of a crash.
TEST(JvmIndexTest, RefusesMalformedAndDeeplyNestedText) {
  std::string nested;
  // Each opening takes five characters, so 1000 levels fill offsets 0 to 4999 and the next brace
  // sits at 5000, the offset in the expected message.
  for (int i = 0; i < 200000; ++i) nested += R"({"a":)";
  nested += R"("tgz+u")" + std::string(200000, '}');
  struct Case {
    std::string label, json, error;
  };
  // At one character per level the limit falls at offset 1000. Those arrays are never closed, yet
  // depth is what gets reported, so the check acts before the end of the text.
  const Case cases[] = {
      {"not json", "{not json",
       "Error parsing JVM index src: parse error at line 1, column 3: syntax error while parsing "
       "object key - invalid literal; last read: '{no'; expected string literal"},
      {"nested objects", nested,
       "Error parsing JVM index src: JSON nested deeper than 1000 levels at offset 5000"},
      {"nested arrays", std::string(5000, '['),
       "Error parsing JVM index src: JSON nested deeper than 1000 levels at offset 1000"},
      {"quote in a key", R"({"it's": {"25": 7}})",
       R"(Error parsing JVM index src: expected a text at $['it\'s']['25'])"},
  };
  for (const auto& c : cases) {
    // The label stands in for the JSON, because the nested text is over a million characters long.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(errorOf([&] { JvmIndex::parse(c.json, "src", "linux", "amd64"); }), c.error);
  }
}

}  // namespace
}  // namespace vorn::resolver
