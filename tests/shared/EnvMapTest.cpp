/*
 * Checks an ordered map of environment variables: insertion order survives replacing and erasing,
 * names are case-sensitive, and an empty value differs from a missing one.
 */
#include <gtest/gtest.h>

#include "shared/EnvMap.hpp"

namespace vorn {
namespace {

// Copies through the iterators so that a comparison sees the order, which map equality ignores.
std::vector<EnvMap::Entry> entriesOf(const EnvMap& m) { return {m.begin(), m.end()}; }

TEST(EnvMapTest, KeepsInsertionOrderAndReplacesInPlace) {
  EnvMap env{{"B", "1"}, {"A", "2"}, {"C", "3"}};
  env.set("A", "two");
  env.set("D", "4");
  EXPECT_EQ(entriesOf(env),
            (std::vector<EnvMap::Entry>{{"B", "1"}, {"A", "two"}, {"C", "3"}, {"D", "4"}}));
  ASSERT_NE(env.find("A"), nullptr);
  EXPECT_EQ(*env.find("A"), "two");
  EXPECT_EQ(env.find("a"), nullptr);

  EXPECT_TRUE(env.erase("B"));
  EXPECT_FALSE(env.erase("B"));
  env.set("C", "three");  // the index must follow the entries that moved
  EXPECT_EQ(entriesOf(env), (std::vector<EnvMap::Entry>{{"A", "two"}, {"C", "three"}, {"D", "4"}}));
  EXPECT_EQ(*env.find("D"), "4");
}

TEST(EnvMapTest, EmptyValueIsPresent) {
  EnvMap env{{"E", ""}};
  EXPECT_TRUE(env.contains("E"));
  EXPECT_EQ(*env.find("E"), "");
  EXPECT_EQ(env.findNonEmpty("E"), nullptr);
  EXPECT_EQ(env.findNonEmpty("F"), nullptr);
  env.set("F", "x");
  EXPECT_EQ(*env.findNonEmpty("F"), "x");
}

TEST(EnvMapTest, EqualityIgnoresOrder) {
  EXPECT_EQ((EnvMap{{"A", "1"}, {"B", "2"}}), (EnvMap{{"B", "2"}, {"A", "1"}}));
  EXPECT_NE((EnvMap{{"A", "1"}}), (EnvMap{{"A", "2"}}));
  EXPECT_NE((EnvMap{{"A", "1"}}), (EnvMap{{"A", "1"}, {"B", "2"}}));
}

TEST(EnvMapTest, FromEntriesSkipsMalformedAndKeepsTheFirstOfTwins) {
  // The first '=' splits name from value, so "A=1=x" gives "1=x", and "junk" has none and is
  // dropped. The first B wins, unlike with set, where the later value replaces the earlier. The
  // nullptr marks the end of the array.
  const char* const entries[] = {"B=2", "junk", "A=1=x", "B=3", "E=", nullptr};
  const EnvMap env = EnvMap::fromEntries(entries);
  EXPECT_EQ(env.entries(), (std::vector<EnvMap::Entry>{{"B", "2"}, {"A", "1=x"}, {"E", ""}}));
  EXPECT_TRUE(EnvMap::fromEntries(nullptr).empty());
}

}  // namespace
}  // namespace vorn
