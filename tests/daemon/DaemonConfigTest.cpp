/*
 * Pins down the daemon's stored configuration: its exact file text, what reading accepts and
 * refuses, and the messages that describe a difference. Most tests compare whole DaemonConfig
 * values after a trip through toJsonText or fromJsonText. The configs are built positionally, in
 * the order Vorn version, Java version, JVM options, repositories, which is also the order of the
 * keys in the file and of the mismatch messages.
 */
#include <gtest/gtest.h>

#include "daemon/DaemonConfig.hpp"
#include "shared/json/JsonPath.hpp"

namespace vorn::ServerLauncher {
namespace {

TEST(DaemonConfigTest, WritesTheFileLayout) {
  // Covers the delicate spots of the text: a non-ASCII letter stays as is, quotation marks are
  // escaped, and an empty list is written as [] on one line.
  DaemonConfig c{"1.4.0", "/opt/jdk-ü", {"-Xmx1g", "-Dq=\"x\""}, {}};
  EXPECT_EQ(c.toJsonText(),
            "{\n"
            "  \"vornVersion\": \"1.4.0\",\n"
            "  \"javaVersion\": \"/opt/jdk-ü\",\n"
            "  \"jvmOpts\": [\n"
            "    \"-Xmx1g\",\n"
            "    \"-Dq=\\\"x\\\"\"\n"
            "  ],\n"
            "  \"vornRepositories\": []\n"
            "}");
}

TEST(DaemonConfigTest, ReadsBackWhatItWrites) {
  for (const DaemonConfig& c : {DaemonConfig{"", "", {}, {}},
                                DaemonConfig{"1", "/j", {"a", "b"}, {"ivy2Local", "central"}}}) {
    SCOPED_TRACE(c.toString());
    EXPECT_EQ(DaemonConfig::fromJsonText(c.toJsonText()), c);
  }
}

TEST(DaemonConfigTest, StoredFormReplacesBytesThatAreNotUtf8AsTheFileDoes) {
  const DaemonConfig raw{"1", "/opt/jdk-\xe9", {"-Dp=caf\xe9", "-Dok=\u00e9"}, {"r\xff"}};
  const DaemonConfig stored = raw.asStored();
  EXPECT_EQ(stored,
            (DaemonConfig{"1", "/opt/jdk-\uFFFD", {"-Dp=caf\uFFFD", "-Dok=\u00e9"}, {"r\uFFFD"}}));
  // asStored must predict what a reader of the file gets; otherwise a config with such bytes would
  // differ from its own stored copy.
  EXPECT_EQ(DaemonConfig::fromJsonText(raw.toJsonText()), stored);
  // Applying it again changes nothing, since the replacement character is itself valid UTF-8.
  EXPECT_EQ(stored.asStored(), stored);
  EXPECT_TRUE(stored.checkMismatchAgainst(raw.asStored()).empty());
}

TEST(DaemonConfigTest, ReadingSkipsExtrasAndTakesAnyOrder) {
  // The two raw literals join into one object, with the keys out of field order and an unknown
  // nested member between them.
  auto c = DaemonConfig::fromJsonText(
      R"({"jvmOpts":["x"],"extra":{"a":1},"vornRepositories":[],"javaVersion":"j",)"
      R"("vornVersion":"v"})");
  EXPECT_EQ(c, (DaemonConfig{"v", "j", {"x"}, {}}));
}

TEST(DaemonConfigTest, ReadingRefusesMissingKeysAndWrongTypes) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Each error is a fragment to look for. The jvmOpts cases expect only the path: an array in
  // place of an option points at element [0], an object in place of the list at the key itself.
  const Case cases[] = {
      {R"({"vornVersion":"v","javaVersion":"j","jvmOpts":[]})",
       "missing keys in dictionary: vornRepositories"},
      {R"({"vornVersion":"v","javaVersion":"j","jvmOpts":[[]],"vornRepositories":[]})",
       "$['jvmOpts'][0]"},
      {R"({"vornVersion":"v","javaVersion":"j","jvmOpts":{},"vornRepositories":[]})",
       "$['jvmOpts']"},
      {R"({})", "missing keys in dictionary: vornVersion, javaVersion, jvmOpts, vornRepositories"},
      {"not json", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      DaemonConfig::fromJsonText(c.text);
      ADD_FAILURE() << "read without error";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

TEST(DaemonConfigTest, MismatchMessagesStoredValueFirst) {
  const DaemonConfig stored{"1.0", "/jdk17", {"-Xmx1g", "-Xss4m"}, {"central"}};
  struct Case {
    DaemonConfig current;
    std::vector<std::string> messages;
  };
  // An equal config yields no message, and the same options in another order count as a change.
  // When all four fields differ, there is one message for each.
  const Case cases[] = {
      {stored, {}},
      {{"1.0", "/jdk17", {"-Xss4m", "-Xmx1g"}, {"central"}},
       {"JVM options changed (List(-Xmx1g, -Xss4m) -> List(-Xss4m, -Xmx1g))"}},
      {{"1.0", "", {"-Xmx1g", "-Xss4m"}, {"central"}}, {"Java version changed (/jdk17 -> )"}},
      {{"2.0", "/jdk21", {}, {}},
       {"Vorn version changed (1.0 -> 2.0)", "Java version changed (/jdk17 -> /jdk21)",
        "JVM options changed (List(-Xmx1g, -Xss4m) -> List())",
        "Vorn repositories changed (List(central) -> List())"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current.toString());
    EXPECT_EQ(stored.checkMismatchAgainst(c.current), c.messages);
  }
}

TEST(DaemonConfigTest, TextForm) {
  // Fields are separated by a bare comma, list elements by a comma and a blank.
  EXPECT_EQ((DaemonConfig{"1.0", "/j", {"a", "b"}, {}}).toString(),
            "DaemonConfig(1.0,/j,List(a, b),List())");
}

}  // namespace
}  // namespace vorn::ServerLauncher
