/*
 * Turns the text of a version ask into a VersionConstraint, then settles a group of asks on one
 * version, a conflict or the need for a listing. The reconciliation splits plain versions from
 * ranges, narrows the intervals to one running intersection and answers from the plain versions
 * where it can. Otherwise it hands back the range constraints, which are meant to be passed to
 * pickFromListing with the module's listed versions. No state is kept between calls. Bounds
 * compare by Version's order, so 1 and 1.0 are the same bound, while prefixes compare as text.
 */
#include "resolver/maven/VersionConstraint.hpp"

#include <algorithm>
#include <cctype>

#include "shared/Text.hpp"

namespace vorn::resolver {
namespace {

std::optional<VersionInterval> parseInterval(const std::string& t) {
  // The shortest interval is two brackets around one character, so "[]" is refused here and the
  // substr below has something to cut.
  if (t.size() < 3) return std::nullopt;
  char open = t.front(), close = t.back();
  if ((open != '[' && open != '(') || (close != ']' && close != ')')) return std::nullopt;
  std::string inner = t.substr(1, t.size() - 2);
  if (inner.find_first_of("[]()") != std::string::npos) return std::nullopt;  // unions
  VersionInterval iv;
  iv.fromIncluded = open == '[';
  iv.toIncluded = close == ']';
  size_t comma = inner.find(',');
  if (comma == std::string::npos) {
    // "[1.5]" is exactly 1.5.
    std::string v = std::string(Text::trimBlanks(inner));
    // Without a comma both brackets must be square: "(1.5)" and "[1.5)" are no intervals, and
    // parse goes on to read such text as something else.
    if (v.empty() || open != '[' || close != ']') return std::nullopt;
    iv.from = Version(v);
    iv.to = Version(v);
    return iv;
  }
  if (inner.find(',', comma + 1) != std::string::npos) return std::nullopt;
  std::string a = std::string(Text::trimBlanks(inner.substr(0, comma))),
              b = std::string(Text::trimBlanks(inner.substr(comma + 1)));
  // A blank side leaves its bound unset, meaning unbounded: "(,3]" gets only `to`. The included
  // flag of an unset bound still follows the bracket, but comparisons don't look at it.
  if (!a.empty()) iv.from = Version(a);
  if (!b.empty()) iv.to = Version(b);
  return iv;
}

// "[1,2),[3,4)": intervals separated by commas. nullopt unless every part is an interval.
std::optional<std::vector<VersionInterval>> parseUnion(const std::string& t) {
  std::vector<VersionInterval> out;
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
  };
  while (true) {
    skipBlanks();
    if (i >= t.size() || (t[i] != '[' && t[i] != '(')) return std::nullopt;
    // Cutting at the first closing bracket keeps the comma inside an interval apart from the one
    // between intervals: "[1,2),[3,4)" yields "[1,2)" and then "[3,4)".
    size_t close = t.find_first_of("])", i + 1);
    if (close == std::string::npos) return std::nullopt;
    auto iv = parseInterval(t.substr(i, close - i + 1));
    if (!iv) return std::nullopt;
    out.push_back(*iv);
    i = close + 1;
    skipBlanks();
    if (i == t.size()) return out;
    if (t[i] != ',') return std::nullopt;
    // Another interval must follow the comma, so a trailing one, as in "[1,2),", makes the whole
    // text no union.
    ++i;
  }
}

// Lower bounds in order: unbounded first, then by version, an included bound before an excluded
// one at the same version.
bool startsBefore(const VersionInterval& a, const VersionInterval& b) {
  // Tested first so that two unbounded starts compare as equal; std::sort needs a strict order.
  if (!b.from) return false;
  if (!a.from) return true;
  auto c = *a.from <=> *b.from;
  return c < 0 || (c == 0 && a.fromIncluded && !b.fromIncluded);
}

// Upper bounds in order: an excluded bound before an included one, unbounded last.
bool endsBefore(const VersionInterval& a, const VersionInterval& b) {
  if (!a.to) return false;
  if (!b.to) return true;
  auto c = *a.to <=> *b.to;
  return c < 0 || (c == 0 && !a.toIncluded && b.toIncluded);
}

// Whether b starts before a ends or right where it ends, so that together they are one interval.
bool joins(const VersionInterval& a, const VersionInterval& b) {
  // Expects a to start no later than b, as the sort in normalized ensures. [1,2) and [2,3] join
  // because one side holds 2; [1,2) and (2,3] stay apart because neither does.
  if (!a.to || !b.from) return true;
  auto c = *b.from <=> *a.to;
  return c < 0 || (c == 0 && (a.toIncluded || b.fromIncluded));
}

// The same versions as disjoint intervals in increasing order.
std::vector<VersionInterval> normalized(std::vector<VersionInterval> u) {
  // Empty intervals such as (2,2) go first, since the merge below would otherwise treat their
  // bounds as real ones.
  std::erase_if(u, [](const VersionInterval& iv) { return iv.isEmpty(); });
  std::sort(u.begin(), u.end(), startsBefore);
  std::vector<VersionInterval> out;
  for (auto& iv : u) {
    if (!out.empty() && joins(out.back(), iv)) {
      // The end moves only outwards: [1,5] followed by [2,3] stays [1,5], while [1,3] followed by
      // [2,5] becomes [1,5].
      if (endsBefore(out.back(), iv)) {
        out.back().to = iv.to;
        out.back().toIncluded = iv.toIncluded;
      }
    } else {
      out.push_back(std::move(iv));
    }
  }
  return out;
}

// The versions both unions allow, as disjoint intervals; empty when they share none. The result
// holds fewer intervals than the two together, so that reconciling many unions stays linear.
std::vector<VersionInterval> intersectUnions(const std::vector<VersionInterval>& a0,
                                             const std::vector<VersionInterval>& b0) {
  std::vector<VersionInterval> a = normalized(a0), b = normalized(b0), out;
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (auto both = a[i].intersect(b[j])) out.push_back(*both);
    // The interval that ends first can't meet anything later in the other list, so it is the one
    // to leave. [1,4) against [1,2),[3,5) gives [1,2), moves on in b, then gives [3,4).
    if (endsBefore(a[i], b[j])) {
      ++i;
    } else {
      ++j;
    }
  }
  return out;
}

// True when v lies above every interval of the union.
bool aboveAll(const std::vector<VersionInterval>& u, const Version& v) {
  // An interval without an upper bound makes this false for every v. A version in a gap isn't
  // above either: 2.5 against [1,2),[3,4) lies below the second interval.
  return std::all_of(u.begin(), u.end(), [&](const VersionInterval& iv) {
    return iv.to && (v > *iv.to || (v == *iv.to && !iv.toIncluded));
  });
}

}  // namespace

bool VersionInterval::contains(const Version& v) const {
  if (from) {
    auto c = v <=> *from;
    if (c < 0 || (c == 0 && !fromIncluded)) return false;
  }
  if (to) {
    auto c = v <=> *to;
    if (c > 0 || (c == 0 && !toIncluded)) return false;
  }
  return true;
}

bool VersionInterval::isEmpty() const {
  // An interval open on either side always counts as non-empty.
  if (!from || !to) return false;
  auto c = *from <=> *to;
  return c > 0 || (c == 0 && !(fromIncluded && toIncluded));
}

// Starts from this interval and takes over each bound of `o` that is tighter. At equal bounds the
// version stays included only if both include it: [1,3] and [2,3) give [2,3).
std::optional<VersionInterval> VersionInterval::intersect(const VersionInterval& o) const {
  VersionInterval r = *this;
  if (o.from) {
    if (!r.from || *o.from > *r.from) {
      r.from = o.from;
      r.fromIncluded = o.fromIncluded;
    } else if (*o.from == *r.from) {
      r.fromIncluded = r.fromIncluded && o.fromIncluded;
    }
  }
  if (o.to) {
    if (!r.to || *o.to < *r.to) {
      r.to = o.to;
      r.toIncluded = o.toIncluded;
    } else if (*o.to == *r.to) {
      r.toIncluded = r.toIncluded && o.toIncluded;
    }
  }
  if (r.isEmpty()) return std::nullopt;
  return r;
}

std::string VersionInterval::toString() const {
  if (from && to && *from == *to && fromIncluded && toIncluded) return "[" + from->text() + "]";
  return std::string(fromIncluded ? "[" : "(") + (from ? from->text() : "") + "," +
         (to ? to->text() : "") + (toIncluded ? "]" : ")");
}

// Exact keywords come first, then intervals, then the "+" suffix; whatever is left becomes a plain
// version. The order matters because that last case takes any text.
VersionConstraint VersionConstraint::parse(const std::string& raw) {
  VersionConstraint c;
  c.text = std::string(Text::trimBlanks(raw));
  if (c.text == "latest.release") {
    c.kind = Kind::LatestRelease;
  } else if (c.text == "latest.integration") {
    c.kind = Kind::LatestIntegration;
  } else if (c.text == "latest.stable") {
    c.kind = Kind::LatestStable;
  } else if (auto u = parseUnion(c.text)) {
    c.kind = Kind::Interval;
    c.intervals = std::move(*u);
    // parseUnion succeeds only after reading at least one interval, so front() exists.
    c.interval = c.intervals.front();
  } else if (c.text.size() > 1 && c.text.back() == '+') {
    c.kind = Kind::Prefix;
    c.prefix = c.text.substr(0, c.text.size() - 1);
  } else {
    c.preferred = Version(c.text);
  }
  return c;
}

// A Preferred constraint must have `preferred` set, as parse does; it is dereferenced unchecked.
bool VersionConstraint::accepts(const Version& v) const {
  switch (kind) {
    case Kind::Preferred:
      return v == *preferred;
    case Kind::Interval:
      return std::any_of(intervals.begin(), intervals.end(),
                         [&](const VersionInterval& iv) { return iv.contains(v); });
    case Kind::Prefix:
      // A plain text match, not a version comparison: the prefix "1.2." takes 1.2.3 but neither
      // 1.20 nor 1.2 itself.
      return v.text().rfind(prefix, 0) == 0;
    case Kind::LatestRelease:
    case Kind::LatestStable:
      // Both kinds refuse snapshots; only LatestStable also refuses pre-releases, so a 2.0-rc1 can
      // satisfy latest.release.
      return !v.isSnapshot() && (kind == Kind::LatestRelease || v.isStable());
    case Kind::LatestIntegration:
      return true;
  }
  return false;
}

namespace {

// The constraints sorted by what they ask: plain versions, and the rest with the intersection
// of their intervals (nullopt when none is an interval).
struct Asks {
  std::vector<Version> preferred;
  std::vector<VersionConstraint> ranges;
  std::optional<std::vector<VersionInterval>> allowed;
  bool disjoint = false;  // two interval asks share no version
};

Asks sortAsks(const std::vector<VersionConstraint>& constraints) {
  Asks asks;
  for (const auto& c : constraints) {
    if (c.kind == VersionConstraint::Kind::Preferred) {
      asks.preferred.push_back(*c.preferred);
      continue;
    }
    asks.ranges.push_back(c);
    if (c.kind != VersionConstraint::Kind::Interval) continue;
    if (!asks.allowed) {
      // A lone interval ask is kept as written; intersectUnions sorts and merges the intervals
      // once a second ask arrives.
      asks.allowed = c.intervals;
    } else if (auto both = intersectUnions(*asks.allowed, c.intervals); !both.empty()) {
      asks.allowed = std::move(both);
    } else {
      asks.disjoint = true;
      // The remaining constraints are left unsorted, so `disjoint` has to be checked before the
      // other fields are used.
      return asks;
    }
  }
  return asks;
}

// The texts of all the constraints, as a conflict names them.
std::string conflictText(const std::vector<VersionConstraint>& constraints) {
  std::string all;
  for (const auto& x : constraints) all += (all.empty() ? "" : ", ") + x.text;
  return all;
}

Version highest(const std::vector<Version>& vs) { return *std::max_element(vs.begin(), vs.end()); }

// latest.* asks the listing whatever plain versions say.
bool asksLatest(const std::vector<VersionConstraint>& ranges) {
  return std::any_of(ranges.begin(), ranges.end(), [](const VersionConstraint& r) {
    return r.kind != VersionConstraint::Kind::Interval && r.kind != VersionConstraint::Kind::Prefix;
  });
}

// Whether `v` lies above what the prefix ask `r` allows: "1.2.+" allows 1.2 and what starts
// with "1.2.", so 1.3 is above it. Other kinds are never above.
bool abovePrefix(const VersionConstraint& r, const Version& v) {
  if (r.kind != VersionConstraint::Kind::Prefix) return false;
  std::string base = r.prefix;
  while (!base.empty() && (base.back() == '.' || base.back() == '-')) base.pop_back();
  // The accepts test is needed because 1.2.5 is also higher than the base 1.2. The base itself is
  // not above, so a plain 1.2 beside "1.2.+" causes no conflict.
  return !r.accepts(v) && v > Version(base);
}

// A plain version above what a range allows cannot be met, whatever else lies inside.
bool cannotBeMet(const Asks& asks, const Version& v) {
  return (asks.allowed && aboveAll(*asks.allowed, v)) ||
         std::any_of(asks.ranges.begin(), asks.ranges.end(),
                     [&](const VersionConstraint& r) { return abovePrefix(r, v); });
}

}  // namespace

// The checks run from most to least decisive, and each return fills at most one field of the
// result. With no constraints at all, every field stays empty.
Reconciled reconcile(const std::vector<VersionConstraint>& constraints) {
  Reconciled out;
  const Asks asks = sortAsks(constraints);
  if (asks.disjoint) {
    out.conflict = conflictText(constraints);
    return out;
  }
  if (asks.ranges.empty()) {
    if (!asks.preferred.empty()) out.version = highest(asks.preferred).text();
    return out;
  }
  if (asksLatest(asks.ranges)) {
    // Only the ranges are passed on: beside latest.release a plain 9.0 is dropped and raises no
    // conflict, even if the listing ends lower.
    out.needsListing = asks.ranges;
    return out;
  }
  // Runs over all plain versions before any is chosen: with [1,2), 1.5 and 2.5 the result is a
  // conflict, although 1.5 fits.
  for (const auto& v : asks.preferred) {
    if (cannotBeMet(asks, v)) {
      out.conflict = conflictText(constraints);
      return out;
    }
  }
  std::vector<Version> inside;
  for (const auto& v : asks.preferred) {
    bool ok = std::all_of(asks.ranges.begin(), asks.ranges.end(),
                          [&](const VersionConstraint& r) { return r.accepts(v); });
    // Versions below the ranges or in a gap are passed over silently: [1,2), 0.9 and 1.5 settle on
    // 1.5, while [1,2) with 0.9 alone needs the listing.
    if (ok) inside.push_back(v);
  }
  if (!inside.empty()) {
    out.version = highest(inside).text();
    return out;
  }
  out.needsListing = asks.ranges;
  return out;
}

std::optional<std::string> pickFromListing(const std::vector<VersionConstraint>& constraints,
                                           const std::vector<std::string>& versions,
                                           const std::optional<std::string>& release,
                                           const std::optional<std::string>& latest) {
  auto acceptsAll = [&](const Version& v) {
    return std::all_of(constraints.begin(), constraints.end(),
                       [&](const VersionConstraint& c) { return c.accepts(v); });
  };
  bool integration = std::any_of(constraints.begin(), constraints.end(), [](const auto& c) {
    return c.kind == VersionConstraint::Kind::LatestIntegration;
  });
  // `latest` counts only when some ask is latest.integration, and must still meet the others: a
  // snapshot is refused if latest.release is asked too.
  if (integration && latest && acceptsAll(Version(*latest))) return latest;
  // An accepted release wins even over higher listed versions: for [1,3) with release 1.1 and a
  // listed 2.0, the answer is 1.1.
  if (release && acceptsAll(Version(*release))) return release;
  std::optional<Version> best;
  for (const auto& s : versions) {
    Version v(s);
    // The strict comparison keeps the first listed of equal versions, and the listing needn't be
    // sorted.
    if (acceptsAll(v) && (!best || v > *best)) best = v;
  }
  if (best) return best->text();
  return std::nullopt;
}

}  // namespace vorn::resolver
