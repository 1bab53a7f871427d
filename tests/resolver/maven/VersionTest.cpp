/*
 * Checks how Version orders and equates version texts, and how version constraints are settled
 * against that order. Tables of known orderings and equalities come first, then versions drawn
 * from seeded generators, which must obey the laws of an order whatever their spelling. The later
 * tests take constraints from VersionConstraint::parse into reconcile, which yields a version, a
 * conflict or ranges still to be settled; pickFromListing then settles those ranges against a list
 * of published versions. The constraint tests lean on the order, so when both kinds fail, look at
 * the order first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "MavenTestSupport.hpp"
#include "resolver/maven/Version.hpp"
#include "resolver/maven/VersionConstraint.hpp"

namespace vorn::resolver {
namespace {

// coursier's version order, each row strictly increasing.
const std::vector<std::vector<const char*>> kIncreasing = {
    {"0.9.9-SNAPSHOT",
     "0.9.9",
     "0.9.10-SNAPSHOT",
     "0.9.10",
     "1.0-alpha-2-SNAPSHOT",
     "1.0-alpha-2",
     "1.0-alpha-10-SNAPSHOT",
     "1.0-alpha-10",
     "1.0-beta-1-SNAPSHOT",
     "1.0-beta-1",
     "1.0-rc-1-SNAPSHOT",
     "1.0-rc-1",
     "1.0-SNAPSHOT",
     "1.0",
     "1.0-sp-1-SNAPSHOT",
     "1.0-sp-1",
     "1.0.1-alpha-1-SNAPSHOT",
     "1.0.1-alpha-1",
     "1.0.1",
     "1.1-SNAPSHOT",
     "1.1"},
    {"1-dev1", "1-milestone", "1-alpha1", "1-beta", "1-rc", "1-snapshot", "1", "1-sp"},
    {"1-abc", "1-alpha"},  // other words rank between dev and alpha
    {"1-aac", "1-abc", "1-abcd", "1-bcd"},
    {"1.0-M1", "1.0-alpha", "1.0-rc1", "1.0"},
    {"1.0-milestone-2", "1.0-a1", "1.0-b2", "1.0-cr1", "1.0-rc2"},
    {"1.0.0", "1.0.1-MF", "1.0.1", "1.0.2"},
    {"2", "10"},
    {"1.9", "1.10"},
    {"1.0.20101206.111434.2", "1.0.20101206.111434.10", "1.0.20101206.111435.1"},
    {"1.123456789012345678901234567891", "1.1234567890123456789012345678901"},
    {"1.0.1.2.3.4.5.6.7.8.9.0.1.2.3", "1.0.1.2.3.4.5.6.7.8.9.0.1.2.10"},
    {"1.alpha2", "1.alpha10"},
    {"1alpha", "10alpha"},
    {"1.2.3", "1.2.3.1"},
    {"0.9.99", "1"},
    {"1_1", "1.2"},
    {"1.1.0.0-alpha-1", "1.1.0-beta"},
    {"1.3.0.Beta1", "1.3.0.Final"},
    {"4.1.0-173", "4.1.1-178"},
    // ".x", "max", ".*" and ".+" are above any version at their place, "min" below.
    {"3.8.7", "3.x", "4.0-alpha-1"},
    {"1.0", "1.9999999999", "1.max", "2.min", "2.0-alpha-1"},
    {"0.max", "1.min", "1.0-alpha-1", "1.0-SNAPSHOT"},
    {"1.9999999999", "1.*"},
    {"1.9999999999", "1.+"},
    {"A.rc.1", "A.ga.1", "A.sp.1"},
    {"A.rc.x", "A.ga.x", "A.sp.x"},
    // "bin" ranks like "sp": after the release, before the next number.
    {"1.0", "1.0-bin", "1.0.1"},
    {"2.12.4", "2.12.4-bin-typelevel-4", "2.12.5"},
    {"2.0+20130313144700", "2.0.2"},
    {"1-ga-1", "1-0-1"},
};

// Only neighbours in a row are compared, so a row of n versions gives n-1 pairs; the order of
// distant entries follows only if the comparison is transitive, which the generated triples test
// separately. Each pair is asked in both directions to expose a comparison that depends on which
// side a version stands.
TEST(VersionTest, OrdersLikeCoursier) {
  for (const auto& row : kIncreasing) {
    // Written as i + 1 < size, not i < size - 1, because the unsigned subtraction would wrap round
    // on an empty row.
    for (size_t i = 0; i + 1 < row.size(); ++i) {
      SCOPED_TRACE(std::string(row[i]) + " < " + row[i + 1]);
      EXPECT_LT(Version(row[i]), Version(row[i + 1]));
      EXPECT_GT(Version(row[i + 1]), Version(row[i]));
    }
  }
}

// Equal means the same place in the order, not the same text: 1.2+bar.1 equals 1.2+foo.2 although
// the two are spelled differently. Code that needs the spelling has to keep the text as well.
TEST(VersionTest, EquivalentSpellingsAreEqual) {
  const std::vector<std::pair<const char*, const char*>> kEqual = {
      {"1", "1.0.0"},
      {"1", "1-final"},
      {"1.0", "1.0-GA"},
      {"01.2", "1.2"},
      {"1.0-RC", "1.0-rc"},
      {"0", ""},
      {"1.0", "1-0"},
      {"1.0", "1_0"},
      {"1.a", "1a"},
      {"1.2.3", "1.2.0003"},
      {"1", "1.0-0.0-0.0"},
      {"1", "1.0000000000000"},
      {"1.0-ga", "1.0.0-ga"},
      {"1.0ga", "1.0.0ga"},
      {"1.0-alpha", "1.0.0-alpha"},
      {"1", "1.............."},
      {"1.0", "1-------"},
      {"0.1", ".1"},
      {"0.0.1", "--1"},
      {"1.0.1", "1..1"},
      {"1.0.0.1", "1---1"},
      {"1alpha10", "1.alpha.10"},
      {"1-alpha1", "1-a1"},
      {"1-beta1", "1-b1"},
      {"1-rc", "1-cr"},
      {"1", "1.ga.0.ga"},
      {"A", "A-ga-ga"},
      {"1.x.0-alpha", "1.x.0.0-alpha"},
      {"1.max", "1.MAX"},
      {"1.min", "1.MIN"},
      {"1.0.*", "1.0.max"},
      {"1.0.x", "1.0.max"},
      {"1.0-bin", "1.0-sp"},
      // What follows "+" takes no part in the order.
      {"1.0+build.2", "1.0"},
      {"1.2+bar.1", "1.2+foo.2"},
      {"1.2+bar-2", "1.2"},
      // A release word stands for the end wherever it sits, as 0 does.
      {"1.final.", "1-0"},
      {"1-0", "1final.final"},
      {"1.final.", "1final.final"},
  };
  for (const auto& [a, b] : kEqual) {
    // The first operand is made a std::string because two const char pointers cannot be added.
    SCOPED_TRACE(std::string(a) + " == " + b);
    EXPECT_EQ(Version(a), Version(b));
  }
}

// A reader that called itself once per separator could exhaust the stack on this input. The second
// check shows that empty items still hold a place: the final 1 comes after a long run of zeros, so
// the version is below 1, just as --1 equals 0.0.1.
TEST(VersionTest, ManySeparatorsAreReadWithoutRecursion) {
  EXPECT_EQ(Version(std::string(100000, '.')), Version("0"));
  EXPECT_LT(Version(std::string(100000, '.') + "1"), Version("1"));
}

// Versions made of the words, numbers and separators the order treats specially; three at a time
// share a prefix, so that their differences sit past the first item.
class VersionGenerator {
 public:
  explicit VersionGenerator(unsigned seed) : rng_(seed) {}
  // Gives between 1 and maxParts parts: one is picked first, then rng_() % maxParts more, which is
  // 0 to 2 for maxParts 3. maxParts must be above zero, or the modulo divides by zero. Since a
  // part and a separator can both be empty, the result may be an empty text, or parts may fuse, as
  // 1 and 0 into 10.
  std::string any(int maxParts) {
    std::string s = pick(kParts);
    int more = static_cast<int>(rng_() % static_cast<unsigned>(maxParts));
    for (int i = 0; i < more; ++i) s += std::string(pick(kSeparators)) + pick(kParts);
    return s;
  }
  std::string related(const std::string& prefix) {
    // One time in eight the prefix comes back unchanged, so a triple holds equal versions often
    // enough to exercise the equality laws too.
    if (rng_() % 8 == 0) return prefix;
    return prefix + pick(kSeparators) + any(3);
  }

 private:
  // Several entries are different spellings of one value, such as 0, 00 and the empty text, or rc
  // and Rc, so that ties arise between unlike texts. 2147483648 is one more than a signed 32-bit
  // integer can hold.
  static constexpr const char* kParts[] = {
      "0",   "1",        "2",  "10", "a",   "b",   "alpha",      "beta",      "rc",
      "m",   "final",    "ga", "sp", "bin", "dev", "foo",        "x",         "min",
      "max", "snapshot", "*",  "00", "",    "Rc",  "0000000001", "2147483648"};
  static constexpr const char* kSeparators[] = {".", "-", "_", "+", ""};
  // Taking the array by reference lets N be deduced, so the tables can grow without a count to
  // keep in step.
  template <size_t N>
  const char* pick(const char* const (&from)[N]) {
    return from[rng_() % N];
  }
  std::mt19937 rng_;
};

// Turns an ordering into -1, 0 or 1, since std::weak_ordering has no minus and the antisymmetry
// check needs one.
int sign(std::weak_ordering o) { return o < 0 ? -1 : o > 0 ? 1 : 0; }

TEST(VersionTest, OrderIsTotalOverGeneratedVersions) {
  VersionGenerator gen(20261221);
  int failures = 0;
  for (int t = 0; t < 20000 && failures < 5; ++t) {
    std::string prefix = gen.any(3);
    // Items in braces are evaluated left to right, so the three draws reach the generator in a
    // fixed order.
    const Version v[3] = {Version(gen.related(prefix)), Version(gen.related(prefix)),
                          Version(gen.related(prefix))};
    // The transitivity condition below looks at x, y and z in one direction only. If the versions
    // rise as v[2], v[0], v[1], just the row {2, 0, 1} puts them to the test, hence all six
    // permutations.
    const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& o : orders) {
      const Version &x = v[o[0]], &y = v[o[1]], &z = v[o[2]];
      std::string trace = x.text() + " | " + y.text() + " | " + z.text();
      // In turn: a version equals itself, swapping the sides flips the sign, and both <= and ==
      // carry over from x through y to z.
      bool ok = sign(x <=> x) == 0 && sign(x <=> y) == -sign(y <=> x) &&
                !(x <= y && y <= z && x > z) && !(x == y && y == z && x != z);
      if (!ok) {
        ADD_FAILURE() << "not a total order: " << trace;
        ++failures;
        // Leaves the permutations of this triple, so one bad triple counts once towards the limit
        // of five failures.
        break;
      }
    }
  }
}

TEST(VersionTest, SortingDoesNotDependOnTheListingOrder) {
  VersionGenerator gen(7);
  std::vector<Version> versions;
  for (int i = 0; i < 300; ++i) versions.emplace_back(gen.any(5));
  std::vector<Version> sorted = versions;
  // This first result is the yardstick for the shuffled rounds. Equal versions with different
  // texts may change places between rounds, which is why positions are compared as Version and not
  // as text.
  std::stable_sort(sorted.begin(), sorted.end());
  std::mt19937 rng(11);
  for (int round = 0; round < 20; ++round) {
    std::shuffle(versions.begin(), versions.end(), rng);
    std::vector<Version> again = versions;
    std::stable_sort(again.begin(), again.end());
    for (size_t i = 0; i < sorted.size(); ++i) {
      ASSERT_EQ(again[i], sorted[i]) << again[i].text() << " against " << sorted[i].text();
    }
    // The listing is passed in its shuffled order, without release or latest, so the choice has to
    // come from comparing versions.
    std::optional<std::string> picked = pickFromListing(
        {VersionConstraint::parse("[0,)")},
        [&] {
          std::vector<std::string> texts;
          for (const auto& v : versions) texts.push_back(v.text());
          return texts;
        }(),
        std::nullopt, std::nullopt);
    ASSERT_TRUE(picked);
    // Compared as a Version because the pick may be another spelling of the highest one.
    EXPECT_EQ(Version(*picked), sorted.back());
  }
}

// A suffix that ranks before the release, as M3 and RC1 do, makes a version unstable; sp1 ranks
// after it and does not.
TEST(VersionTest, StableAndSnapshot) {
  EXPECT_TRUE(Version("1.2.3").isStable());
  EXPECT_TRUE(Version("1.2-sp1").isStable());
  EXPECT_FALSE(Version("1.2-M3").isStable());
  EXPECT_FALSE(Version("1.2-RC1").isStable());
  EXPECT_TRUE(Version("1.2-SNAPSHOT").isSnapshot());
  EXPECT_FALSE(Version("1.2").isSnapshot());
}

// The fields are filled by position, so their order matters to the table. Each row there expects
// exactly one outcome: a version, a lookup in the listing, or a conflict.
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
    // All three results are checked for each row, so a version returned together with a conflict
    // or a leftover range fails as well.
    EXPECT_EQ(r.version, c.version);
    EXPECT_EQ(!r.needsListing.empty(), c.listing);
    EXPECT_EQ(r.conflict.has_value(), c.conflict);
  }
}

// Unions whose intervals overlap: intersecting them pairwise would keep 8^9 intervals.
TEST(ReconcileTest, ManyOverlappingUnionsStayLinear) {
  std::string overlapping;
  // Builds [1,10),[2,11) and so on to [8,17), which together cover 1 up to but not including 17.
  for (int i = 1; i <= 8; ++i) {
    overlapping += (i > 1 ? "," : "") + std::string("[") + std::to_string(i) + "," +
                   std::to_string(i + 9) + ")";
  }
  std::vector<VersionConstraint> cs(9, VersionConstraint::parse(overlapping));
  // Cuts the common range down to [1,5.5) and [6,17), so 5 lies inside the first part.
  cs.push_back(VersionConstraint::parse("[0,5.5),[6,20)"));
  cs.push_back(VersionConstraint::parse("5"));
  testing::expectWithin(std::chrono::seconds(120), [&] {
    Reconciled r = reconcile(cs);
    EXPECT_EQ(r.version, "5");
    cs.back() = VersionConstraint::parse("5.7");  // in the gap: from the listing
    r = reconcile(cs);
    EXPECT_FALSE(r.version);
    // 17 is shut out by the open end and 5.6 falls in the gap, which leaves 16.5 as the highest.
    EXPECT_EQ(pickFromListing(r.needsListing, {"1", "5.6", "9", "16.5", "17"}, std::nullopt,
                              std::nullopt),
              "16.5");
  });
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
  // Without a known release the highest listed version is taken, even a release candidate;
  // latest.stable passes over 2.1-RC1 and settles on 2.0.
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
  // The last two rows have no versions to try, because text that is not a well-formed union is
  // only checked for not becoming an interval.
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
  // The release 4.0 is outside the open end of [3,4), so the highest version inside either part
  // wins, and 2.5 is in the gap.
  EXPECT_EQ(pickFromListing({VersionConstraint::parse("[1,2),[3,4)")}, listing, "4.0", {}), "3.2");
}

TEST(VersionConstraintTest, ReadsIntervals) {
  EXPECT_EQ(VersionConstraint::parse("[1.0,2.0)").interval->toString(), "[1.0,2.0)");
  EXPECT_EQ(VersionConstraint::parse("(,2.0]").interval->toString(), "(,2.0]");
  EXPECT_EQ(VersionConstraint::parse("[1.5]").interval->toString(), "[1.5]");
  EXPECT_FALSE(VersionConstraint::parse("1.5").isRange());
  EXPECT_TRUE(VersionConstraint::parse("[1.0,2.0)").accepts(Version("1.99")));
  // 2.0.0 equals 2.0, so the open upper end refuses it in the longer spelling too.
  EXPECT_FALSE(VersionConstraint::parse("[1.0,2.0)").accepts(Version("2.0.0")));
}

}  // namespace
}  // namespace vorn::resolver
