#include "resolver/maven/Version.hpp"

#include <algorithm>
#include <cctype>

namespace vorn::resolver {
namespace {

int wordRank(const std::string& w) {
  if (w == "dev") return -10;
  if (w == "alpha" || w == "a") return -5;
  if (w == "beta" || w == "b") return -4;
  if (w == "rc" || w == "cr") return -2;
  if (w == "snapshot") return -1;
  if (w == "ga" || w == "final" || w == "release" || w.empty()) return 0;
  if (w == "sp") return 1;
  return -6;
}

bool isReleaseZero(const Version::Item& i) { return i.number ? i.text == "0" : i.rank == 0; }

std::vector<Version::Item> tokenize(const std::string& text) {
  std::vector<Version::Item> items;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '.' || c == '-' || c == '_' || c == '+') {
      ++i;
      continue;
    }
    Version::Item item;
    size_t j = i;
    if (std::isdigit(c)) {
      while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
      std::string digits = text.substr(i, j - i);
      size_t nz = digits.find_first_not_of('0');
      item.number = true;
      item.text = nz == std::string::npos ? "0" : digits.substr(nz);
    } else {
      while (j < text.size()) {
        unsigned char d = static_cast<unsigned char>(text[j]);
        if (std::isdigit(d) || d == '.' || d == '-' || d == '_' || d == '+') break;
        ++j;
      }
      std::string word = text.substr(i, j - i);
      std::transform(word.begin(), word.end(), word.begin(),
                     [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
      item.text = word;
      item.rank = wordRank(word);
    }
    items.push_back(std::move(item));
    i = j;
  }
  // Trailing zeros and release words carry no order: 1 == 1.0 == 1.0-final.
  while (!items.empty() && isReleaseZero(items.back())) items.pop_back();
  return items;
}

std::strong_ordering compareItems(const Version::Item& a, const Version::Item& b) {
  if (a.number && b.number) {
    if (a.text.size() != b.text.size()) return a.text.size() <=> b.text.size();
    int c = a.text.compare(b.text);
    return c < 0   ? std::strong_ordering::less
           : c > 0 ? std::strong_ordering::greater
                   : std::strong_ordering::equal;
  }
  // A number is above every word, "sp" included: 1.0-sp < 1.0.1.
  if (a.number) return std::strong_ordering::greater;
  if (b.number) return std::strong_ordering::less;
  if (a.rank != b.rank) return a.rank <=> b.rank;
  int c = a.text.compare(b.text);
  if (a.rank != -6 || c == 0) return std::strong_ordering::equal;
  return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
}

// An item against the end of the other version, which stands for 0 / release.
std::strong_ordering compareWithEnd(const Version::Item& a) {
  if (a.number) return a.text == "0" ? std::strong_ordering::equal : std::strong_ordering::greater;
  return a.rank <=> 0;
}

}  // namespace

Version::Version(std::string text) : text_(std::move(text)), items_(tokenize(text_)) {}

std::strong_ordering Version::operator<=>(const Version& other) const {
  size_t n = std::max(items_.size(), other.items_.size());
  for (size_t i = 0; i < n; ++i) {
    std::strong_ordering c = std::strong_ordering::equal;
    if (i >= items_.size()) {
      c = 0 <=> compareWithEnd(other.items_[i]);
    } else if (i >= other.items_.size()) {
      c = compareWithEnd(items_[i]);
    } else {
      c = compareItems(items_[i], other.items_[i]);
    }
    if (c != 0) return c;
  }
  return std::strong_ordering::equal;
}

bool Version::isStable() const {
  return std::all_of(items_.begin(), items_.end(),
                     [](const Item& i) { return i.number || i.rank >= 0; });
}

bool Version::isSnapshot() const {
  return std::any_of(items_.begin(), items_.end(),
                     [](const Item& i) { return !i.number && i.text == "snapshot"; });
}

}  // namespace vorn::resolver
