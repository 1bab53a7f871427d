// Versions in the resolver's order: split at ".", "-", "_", "+" and letter/digit changes;
// numbers compare numerically, trailing zeros and release words are ignored, and qualifiers
// rank dev < other words < alpha < beta < rc < snapshot < (release) < sp.
#pragma once

#include <compare>
#include <string>
#include <vector>

namespace vorn::resolver {

class Version {
 public:
  explicit Version(std::string text);

  const std::string& text() const { return text_; }
  // Total order of the resolver; 1 == 1.0.0 == 1-final.
  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return (*this <=> other) == 0; }
  // No pre-release word (alpha, beta, milestone, rc, snapshot, dev or another word).
  bool isStable() const;
  bool isSnapshot() const;

  // One token: a number (digits kept as text, compared numerically) or a word with its rank.
  struct Item {
    bool number = false;
    std::string text;  // digits without leading zeros, or the lower-cased word
    int rank = 0;      // words only: dev -10, other -6, alpha -5, beta -4, rc -2, snapshot -1, sp 1
  };
  const std::vector<Item>& items() const { return items_; }

 private:
  std::string text_;
  std::vector<Item> items_;
};

}  // namespace vorn::resolver
