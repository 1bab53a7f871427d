#include <gtest/gtest.h>

#include "resolver/maven/Version.hpp"
#include "resolver/maven/VersionConstraint.hpp"

namespace vorn::resolver {
namespace {

struct OrderCase {
  const char* lower;
  const char* higher;
};
const OrderCase kOrdered[] = {
    {"1.0-RC1", "1.0-SNAPSHOT"},
    {"1.0-SNAPSHOT", "1.0"},
    {"1.0", "1.0-sp"},
    {"1.0-sp", "1.0.1"},
    {"1.0-dev", "1.0-M1"},
    {"1.0-M1", "1.0-alpha"},
    {"1.0-milestone-2", "1.0-a1"},
    {"1.0-alpha", "1.0-beta"},
    {"1.0-b2", "1.0-rc1"},
    {"1.0-cr1", "1.0-rc2"},
    {"1.9", "1.10"},
    {"2.0.0-RC1", "2.0.0"},
    {"1.0RC1", "1.0"},
    {"1.2.3", "1.2.3.1"},
    {"3.x", "3.8.7"},
    {"0.9.99", "1"},
    {"1_1", "1.2"},
};

TEST(VersionTest, OrdersLikeTheResolver) {
  for (const auto& c : kOrdered) {
    SCOPED_TRACE(std::string(c.lower) + " < " + c.higher);
    EXPECT_LT(Version(c.lower), Version(c.higher));
    EXPECT_GT(Version(c.higher), Version(c.lower));
  }
}

TEST(VersionTest, TrailingZerosAndReleaseWordsAreEqual) {
  const std::vector<std::pair<const char*, const char*>> kEqual = {
      {"1", "1.0.0"}, {"1", "1-final"}, {"1.0", "1.0-GA"}, {"01.2", "1.2"}, {"1.0-RC", "1.0-rc"}};
  for (const auto& [a, b] : kEqual) {
    SCOPED_TRACE(std::string(a) + " == " + b);
    EXPECT_EQ(Version(a), Version(b));
  }
}

TEST(VersionTest, StableAndSnapshot) {
  EXPECT_TRUE(Version("1.2.3").isStable());
  EXPECT_TRUE(Version("1.2-sp1").isStable());
  EXPECT_FALSE(Version("1.2-M3").isStable());
  EXPECT_FALSE(Version("1.2-RC1").isStable());
  EXPECT_TRUE(Version("1.2-SNAPSHOT").isSnapshot());
  EXPECT_FALSE(Version("1.2").isSnapshot());
}

struct ReconcileCase {
  std::vector<const char*> constraints;
  std::optional<std::string> version;
  bool listing = false;
  bool conflict = false;
};
const ReconcileCase kReconcile[] = {
    {{"1.0", "1.2", "1.1"}, "1.2"},
    {{"[1.0,2.0)", "1.5", "1.7"}, "1.7"},
    {{"[1.0,2.0)", "0.9", "1.3"}, "1.3"},               // below the interval: ignored
    {{"[1.0,2.0)", "0.9"}, std::nullopt, true},         // nothing inside: from the listing
    {{"[1.0,2.0)", "2.5"}, std::nullopt, false, true},  // above: a conflict
    {{"[1.0,2.0)", "[1.5,3.0)", "1.2", "1.6"}, "1.6"},
    {{"[1.0,1.5)", "[1.5,2.0)"}, std::nullopt, false, true},
    {{"[1.5]", "1.4"}, std::nullopt, true},
    {{"latest.release", "1.0"}, std::nullopt, true},
    {{"1.2.+", "1.2.5", "1.2.1"}, "1.2.5"},
    {{"1.2.+", "1.2.5", "1.3"}, std::nullopt, false, true},
    {{"[1.0,2.0)", "1.5", "2.5"}, std::nullopt, false, true},  // above, beside one inside
    {{"1.2.+", "1.1"}, std::nullopt, true},                    // below the prefix: ignored
    {{"1.2.+", "1.3"}, std::nullopt, false, true},             // above it: a conflict
    // Unions: a version in either part; in the gap or below, ignored; above all, a conflict.
    {{"[1.0,2.0),[3.0,4.0)", "3.5", "1.5"}, "3.5"},
    {{"[1.0,2.0),[3.0,4.0)", "2.5"}, std::nullopt, true},
    {{"[1.0,2.0),[3.0,4.0)", "4.5"}, std::nullopt, false, true},
    {{"[1.0,2.0),[3.0,4.0)", "[1.5,3.5)", "1.8", "2.5"}, "1.8"},  // 2.5: in the gap
    {{"[1.0,2.0),[3.0,4.0)", "[2.0,3.0)"}, std::nullopt, false, true},
};

TEST(ReconcileTest, LatestWinsInsideTheIntervals) {
  for (const auto& c : kReconcile) {
    std::vector<VersionConstraint> cs;
    std::string trace;
    for (const char* t : c.constraints) {
      cs.push_back(VersionConstraint::parse(t));
      trace += std::string(t) + " ";
    }
    SCOPED_TRACE(trace);
    Reconciled r = reconcile(cs);
    EXPECT_EQ(r.version, c.version);
    EXPECT_EQ(!r.needsListing.empty(), c.listing);
    EXPECT_EQ(r.conflict.has_value(), c.conflict);
  }
}

TEST(ReconcileTest, PicksFromListing) {
  std::vector<std::string> versions = {"1.0", "1.4", "1.9", "2.0", "2.1-RC1"};
  auto pick = [&](const char* c, std::optional<std::string> release,
                  std::optional<std::string> latest = std::nullopt) {
    return pickFromListing({VersionConstraint::parse(c)}, versions, release, latest);
  };
  EXPECT_EQ(pick("[1.0,2.0)", "2.0"), "1.9");  // release outside: highest inside
  EXPECT_EQ(pick("[1.0,2.0]", "2.0"), "2.0");  // release inside
  EXPECT_EQ(pick("[3.0,)", "2.0"), std::nullopt);
  EXPECT_EQ(pick("latest.release", std::nullopt), "2.1-RC1");
  EXPECT_EQ(pick("latest.stable", std::nullopt), "2.0");
  EXPECT_EQ(pick("latest.integration", "2.0", "2.1-RC1"), "2.1-RC1");
}

TEST(VersionConstraintTest, ReadsUnionsOfIntervals) {
  struct Case {
    const char* text;
    bool range;
    std::vector<const char*> accepted, refused;
  };
  const Case cases[] = {
      {"[1,2),[3,4)", true, {"1", "1.9", "3", "3.9"}, {"2", "2.5", "4", "0.5"}},
      {"(,1.0] , [1.2,)", true, {"0.1", "1.0", "1.2", "9"}, {"1.1"}},
      {"[1,2),", false, {}, {}},  // a trailing comma is no interval
      {"[1,2)[3,4)", false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    VersionConstraint vc = VersionConstraint::parse(c.text);
    EXPECT_EQ(vc.kind == VersionConstraint::Kind::Interval, c.range);
    for (const char* v : c.accepted) EXPECT_TRUE(vc.accepts(Version(v))) << v;
    for (const char* v : c.refused) EXPECT_FALSE(vc.accepts(Version(v))) << v;
  }
  std::vector<std::string> listing = {"1.0", "1.5", "2.5", "3.2", "4.0"};
  EXPECT_EQ(pickFromListing({VersionConstraint::parse("[1,2),[3,4)")}, listing, "4.0", {}), "3.2");
}

TEST(VersionConstraintTest, ReadsIntervals) {
  EXPECT_EQ(VersionConstraint::parse("[1.0,2.0)").interval->toString(), "[1.0,2.0)");
  EXPECT_EQ(VersionConstraint::parse("(,2.0]").interval->toString(), "(,2.0]");
  EXPECT_EQ(VersionConstraint::parse("[1.5]").interval->toString(), "[1.5]");
  EXPECT_FALSE(VersionConstraint::parse("1.5").isRange());
  EXPECT_TRUE(VersionConstraint::parse("[1.0,2.0)").accepts(Version("1.99")));
  EXPECT_FALSE(VersionConstraint::parse("[1.0,2.0)").accepts(Version("2.0.0")));
}

}  // namespace
}  // namespace vorn::resolver
