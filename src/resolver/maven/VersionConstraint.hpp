// What a dependency asks of a module's version: a preferred version ("1.2"), an interval
// ("[1.0,2.0)", "[1.5]", "(,3]") or a union of them ("[1,2),[3,4)"), a prefix ("1.2.+") or one of
// latest.release, latest.integration and latest.stable; and the reconciliation of several such
// asks.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "resolver/maven/Version.hpp"

namespace vorn::resolver {

struct VersionInterval {
  std::optional<Version> from;  // absent: unbounded
  std::optional<Version> to;
  bool fromIncluded = false;
  bool toIncluded = false;

  bool contains(const Version& v) const;
  bool isEmpty() const;
  // The intersection, or nullopt when the two do not overlap.
  std::optional<VersionInterval> intersect(const VersionInterval& other) const;
  std::string toString() const;
};

struct VersionConstraint {
  enum class Kind { Preferred, Interval, Prefix, LatestRelease, LatestIntegration, LatestStable };
  Kind kind = Kind::Preferred;
  std::string text;                         // as written
  std::optional<Version> preferred;         // Preferred
  std::optional<VersionInterval> interval;  // Interval: the first of intervals
  std::vector<VersionInterval> intervals;   // Interval: the union, one or more
  std::string prefix;                       // Prefix: the text before the final "+"

  // Never fails: text that is no interval is a preferred version.
  static VersionConstraint parse(const std::string& text);
  bool isRange() const { return kind != Kind::Preferred; }
  bool accepts(const Version& v) const;
};

// The outcome of reconciling every constraint on one module.
struct Reconciled {
  std::optional<std::string> version;  // the chosen version, when no listing is needed
  // A listing is needed (interval without a plain version in it, or latest.*): the
  // constraints that the version picked from the module's version listing must all meet.
  std::vector<VersionConstraint> needsListing;
  std::optional<std::string> conflict;  // constraints that cannot be met together
};

// Latest wins: the highest preferred version inside the intersection of the intervals;
// preferred versions below the intersection are ignored, above it a conflict.
Reconciled reconcile(const std::vector<VersionConstraint>& constraints);

// Picks from a listing (maven-metadata.xml or a directory): the release when the constraint
// accepts it, else the highest accepted version. nullopt when none is accepted.
std::optional<std::string> pickFromListing(const std::vector<VersionConstraint>& constraints,
                                           const std::vector<std::string>& versions,
                                           const std::optional<std::string>& release,
                                           const std::optional<std::string>& latest);

}  // namespace vorn::resolver
