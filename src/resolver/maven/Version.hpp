// Versions in coursier's order. A version splits into items at ".", "-", "_" and letter/digit
// changes; what follows a "+" is build metadata, which takes no part in the order. Numbers
// compare numerically, and the shorter leading run of numbers is padded with zeros, so
// 1 == 1.0 == 1.0-final. Words rank dev < other words < alpha < beta < rc < snapshot
// < (release: ga, final, none) < sp == bin; "min" is below and "max", ".x", ".*" and ".+" above
// anything at their place.
#pragma once

#include <compare>
#include <string>
#include <vector>

namespace vorn::resolver {

class Version {
 public:
  explicit Version(std::string text);

  const std::string& text() const { return text_; }
  // A total order up to equivalence: versions spelled differently may be equal (1 == 1.0.0).
  std::weak_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return (*this <=> other) == 0; }
  // No pre-release or unknown word (alpha, beta, rc, snapshot, dev, milestone, ...).
  bool isStable() const;
  bool isSnapshot() const;

  struct Item {
    enum class Kind { Number, Tag, BuildMetadata, Min, Max };
    Kind kind = Kind::Number;
    std::string text;  // digits without leading zeros ("0" for zero), the lower-cased word
    int level = 0;     // tags: dev -6, other -5, alpha -4, beta -3, rc -2, snapshot -1, sp 1
  };
  const std::vector<Item>& items() const { return items_; }

 private:
  std::string text_;
  std::vector<Item> items_;
};

}  // namespace vorn::resolver
