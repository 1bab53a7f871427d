/*
 * Splits version strings into items and orders versions by them. The constructor runs tokenize
 * once, and comparison, isStable and isSnapshot then read the stored items. A comparison goes to
 * compareLists, which leaves out build metadata, views both lists through Padded so their leading
 * numbers are equally long, and lets compareItems settle each pair. Items left over on the longer
 * side are weighed by compareToEmpty against the end of a version. Equal therefore means equal in
 * rank, not in spelling.
 */
#include "resolver/maven/Version.hpp"

#include <algorithm>

#include "shared/Text.hpp"

namespace vorn::resolver {
namespace {

using Item = Version::Item;
using Kind = Item::Kind;

// Unknown words such as "milestone" sit between dev and alpha, so they count as pre-releases. This
// is the one level whose words are also compared by text.
constexpr int kOtherLevel = -5;

// Expects a lower-cased word, as tokenize passes it. The sign matters to compareToEmpty and
// isStable: below 0 is before the release, above 0 after it.
int tagLevel(const std::string& w) {
  if (w == "ga" || w == "final" || w.empty()) return 0;
  if (w == "snapshot") return -1;
  if (w == "rc" || w == "cr") return -2;
  if (w == "beta" || w == "b") return -3;
  if (w == "alpha" || w == "a") return -4;
  if (w == "dev") return -6;
  if (w == "sp" || w == "bin") return 1;
  return kOtherLevel;
}

enum class Sep { None, Dot, Hyphen, Underscore, Plus };

Sep sepOf(char c) {
  switch (c) {
    case '.':
      return Sep::Dot;
    case '-':
      return Sep::Hyphen;
    case '_':
      return Sep::Underscore;
    case '+':
      return Sep::Plus;
    default:
      return Sep::None;
  }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Bytes of multi-byte UTF-8 sequences count as letters, as the letters they mostly are.
bool isLetter(char c) {
  auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u >= 0x80;
}

// Digits stay text, so a number of any length fits. "007" becomes "7" and "000" becomes "0";
// compareItems relies on the zeros being gone.
Item number(std::string digits) {
  size_t nz = digits.find_first_not_of('0');
  return {Kind::Number, nz == std::string::npos ? "0" : digits.substr(nz), 0};
}

Item tag(std::string word) {
  int level = tagLevel(word);
  return {Kind::Tag, std::move(word), level};
}

const Item kZero{Kind::Number, "0", 0};

// The result is never empty: an empty string gives a single 0. "1..2" gives 1, 0, 2, and "1."
// gives 1, 0.
std::vector<Item> tokenize(const std::string& s) {
  std::vector<Item> items;
  size_t i = 0;
  const size_t n = s.size();
  // One item at i after the separator prev; a separator right after another stands for 0.
  auto parseItem = [&](Sep prev) {
    if (i >= n) {
      items.push_back(kZero);
      return;
    }
    size_t j = i + 1;
    if (isDigit(s[i])) {
      while (j < n && isDigit(s[j])) ++j;
      items.push_back(number(s.substr(i, j - i)));
    } else if (isLetter(s[i])) {
      while (j < n && isLetter(s[j])) ++j;
      std::string word = Text::toLowerAscii(s.substr(i, j - i));
      // "x" is a wildcard only after a dot: 1.x ends in Max, while 1-x holds an ordinary word.
      // "max" and "min" count anywhere.
      if ((word == "x" && prev == Sep::Dot) || word == "max") {
        items.push_back({Kind::Max, word, 0});
      } else if (word == "min") {
        items.push_back({Kind::Min, word, 0});
      } else {
        items.push_back(tag(std::move(word)));
      }
    } else if (Sep here = sepOf(s[i]); here == Sep::None) {
      while (j < n && !isDigit(s[j]) && !isLetter(s[j]) && sepOf(s[j]) == Sep::None) ++j;
      std::string word = Text::toLowerAscii(s.substr(i, j - i));
      if (prev == Sep::Dot && word == "*") {
        items.push_back({Kind::Max, word, 0});
      } else {
        items.push_back(tag(std::move(word)));
      }
    } else {
      // ".+" is the highest; any other doubled separator leaves a 0. Nothing is consumed.
      items.push_back(prev == Sep::Dot && here == Sep::Plus ? Item{Kind::Max, "+", 0} : kZero);
      return;
    }
    i = j;
  };
  parseItem(Sep::None);
  // Where no separator stands, the change between letters and digits splits: "1rc2" gives 1, rc,
  // 2. Each pass consumes a separator or an item, so the loop ends.
  while (i < n) {
    Sep sep = sepOf(s[i]);
    if (sep != Sep::None) ++i;
    // The rest becomes one item and tokenizing stops, which is why metadata can only come last.
    // "1.+" gives 1, Max and then empty metadata, as its plus sign was left unconsumed.
    if (sep == Sep::Plus) {
      items.push_back({Kind::BuildMetadata, s.substr(i), 0});
      break;
    }
    parseItem(sep);
  }
  return items;
}

bool isNumeric(const Item& i) { return i.kind == Kind::Number; }
bool isNumericOrMinMax(const Item& i) {
  return i.kind == Kind::Number || i.kind == Kind::Min || i.kind == Kind::Max;
}

int sign(int v) { return (v > 0) - (v < 0); }

// Where the item stands against the end of a version (0 / release).
int compareToEmpty(const Item& i) {
  switch (i.kind) {
    case Kind::Number:
      return i.text == "0" ? 0 : 1;
    case Kind::Tag:
      return sign(i.level);
    case Kind::BuildMetadata:
      return 0;
    case Kind::Min:
      return -1;
    case Kind::Max:
      return 1;
  }
  return 0;
}

// Breaks ties between different kinds on the same side of the end: "min" and rc are both below it,
// and "min" ranks lower; sp and 1 are both above it, and sp ranks lower.
int kindOrder(const Item& i) {
  switch (i.kind) {
    case Kind::Number:
      return 0;
    case Kind::Tag:
      return -1;
    case Kind::BuildMetadata:
      return 1;
    case Kind::Min:
      return -8;
    case Kind::Max:
      return 8;
  }
  return 0;
}

int compareItems(const Item& a, const Item& b) {
  if (isNumeric(a) && isNumeric(b)) {
    // Without leading zeros the longer number is the larger, so 10 beats 9 with no conversion that
    // could overflow.
    if (a.text.size() != b.text.size()) return a.text.size() < b.text.size() ? -1 : 1;
    return sign(a.text.compare(b.text));
  }
  if (a.kind == Kind::Tag && b.kind == Kind::Tag) {
    if (a.level != b.level) return a.level < b.level ? -1 : 1;
    // Known words on one level are equal, so rc equals cr and alpha equals a.
    return a.level == kOtherLevel ? sign(a.text.compare(b.text)) : 0;
  }
  // A release word (ga, final, none) stands for the end wherever it sits, as 0 does; ranked
  // below 0 instead, 1.final. == 1-0 == 1final.final would hold but not 1.final. == 1final.final.
  if (a.kind == Kind::Tag && a.level == 0 && isNumeric(b)) return -compareToEmpty(b);
  if (isNumeric(a) && b.kind == Kind::Tag && b.level == 0) return compareToEmpty(a);
  // Different kinds are first placed before, at or after the end of a version: rc gives -1 and 3
  // gives 1, so rc is lower.
  int ra = compareToEmpty(a), rb = compareToEmpty(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  int oa = kindOrder(a), ob = kindOrder(b);
  return oa == ob ? 0 : oa < ob ? -1 : 1;
}

// The items without build metadata, the leading run of numbers padded with zeros to `width`.
class Padded {
 public:
  // width must not be below prefix, or the unsigned subtraction wraps. The items are held by
  // reference and must outlive this view.
  Padded(const std::vector<Item>& items, size_t count, size_t prefix, size_t width)
      : items_(items), count_(count), prefix_(prefix), extra_(width - prefix) {}
  size_t size() const { return count_ + extra_; }
  const Item& operator[](size_t i) const {
    // For items 1, rc and width 3, index 0 is 1, indexes 1 and 2 are padding, and index 3 maps
    // back to items[1], rc.
    if (i < prefix_) return items_[i];
    if (i < prefix_ + extra_) return kZero;
    return items_[i - extra_];
  }

 private:
  const std::vector<Item>& items_;
  size_t count_, prefix_, extra_;
};

// Build metadata, when there is some, is the last item.
size_t withoutMetadata(const std::vector<Item>& items) {
  return !items.empty() && items.back().kind == Kind::BuildMetadata ? items.size() - 1
                                                                    : items.size();
}

size_t numericPrefix(const std::vector<Item>& items, size_t count) {
  size_t n = 0;
  while (n < count && isNumericOrMinMax(items[n])) ++n;
  return n;
}

int compareLists(const std::vector<Item>& first, const std::vector<Item>& second) {
  size_t n1 = withoutMetadata(first), n2 = withoutMetadata(second);
  size_t p1 = numericPrefix(first, n1), p2 = numericPrefix(second, n2);
  // Lines up the words behind the numbers: 1-rc and 1.0.0-rc both read 1, 0, 0, rc. Unpadded, rc
  // would meet a 0.
  size_t width = std::max(p1, p2);
  Padded a(first, n1, p1, width), b(second, n2, p2, width);
  size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    if (int c = compareItems(a[i], b[i]); c != 0) return c;
  }
  // The longer one decides by its first item that is not empty.
  for (size_t i = common; i < a.size(); ++i) {
    if (int c = compareToEmpty(a[i]); c != 0) return c;
  }
  for (size_t i = common; i < b.size(); ++i) {
    // Negated because the second list is the longer one: for 1.0 against 1.0-sp, sp gives 1 and
    // the result is -1.
    if (int c = compareToEmpty(b[i]); c != 0) return -c;
  }
  return 0;
}

}  // namespace

// items_ is built from the member, not the moved-from parameter, so text_ must stay declared
// before items_.
Version::Version(std::string text) : text_(std::move(text)), items_(tokenize(text_)) {}

std::weak_ordering Version::operator<=>(const Version& other) const {
  if (text_ == other.text_) return std::weak_ordering::equivalent;
  int c = compareLists(items_, other.items_);
  return c < 0   ? std::weak_ordering::less
         : c > 0 ? std::weak_ordering::greater
                 : std::weak_ordering::equivalent;
}

// One word below release level is enough to fail, unknown ones included: 31.1-jre is not stable,
// 1.0-sp is. Build metadata and Max do not count against it.
bool Version::isStable() const {
  return std::all_of(items_.begin(), items_.end(), [](const Item& i) {
    return i.kind != Kind::Min && (i.kind != Kind::Tag || i.level >= 0);
  });
}

// The word must be a whole item but may stand anywhere before build metadata: 1.0-SNAPSHOT-2
// matches, 1.0-snapshots does not.
bool Version::isSnapshot() const {
  return std::any_of(items_.begin(), items_.end(),
                     [](const Item& i) { return i.kind == Kind::Tag && i.text == "snapshot"; });
}

}  // namespace vorn::resolver
