/*
 * Rewrites a string by mutual recursion: expand copies literal text and asks lookup for each
 * reference, and lookup expands the property's raw value one level deeper and caches the result.
 * Every level draws on the caller's budget through charge. Unknown, cyclic or too deeply nested
 * references are copied unchanged.
 */
#include "resolver/maven/PropertyInterpolator.hpp"

#include "resolver/maven/Pom.hpp"

namespace vorn::resolver::maven {

void PropertyInterpolator::charge(size_t n) {
  if (n > budget_) {
    throw PomError("POM properties expand to more than " + std::to_string(kBudget) + " characters");
  }
  budget_ -= n;
}

std::string PropertyInterpolator::expand(const std::string& text, int depth) {
  if (text.find("${") == std::string::npos) return text;
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t start = text.find("${", i);
    size_t end = start == std::string::npos ? start : text.find('}', start + 2);
    if (end == std::string::npos) {
      charge(text.size() - i);
      out.append(text, i, std::string::npos);
      break;
    }
    charge(start - i);
    out.append(text, i, start - i);
    std::string name = text.substr(start + 2, end - start - 2);
    const std::string* value = lookup(name, depth);
    if (value) {
      // With a=xx, "${a}${a}" costs 4: a cached value is charged again at each use.
      charge(value->size());
      out += *value;
    } else {
      charge(end - start + 1);
      out.append(text, start, end - start + 1);
    }
    i = end + 1;
  }
  return out;
}

const std::string* PropertyInterpolator::lookup(const std::string& name, int depth) {
  if (auto done = done_.find(name); done != done_.end()) return &done->second;
  auto it = props_.find(name);
  // The insert comes last, so a rejected name adds no entry, and a cyclic one leaves the outer
  // call's entry in place.
  if (it == props_.end() || depth >= kMaxDepth || !active_.insert(name).second) return nullptr;
  std::string value;
  try {
    value = expand(it->second, depth + 1);
  } catch (...) {
    active_.erase(name);
    throw;
  }
  active_.erase(name);
  return &done_.emplace(name, std::move(value)).first->second;
}

}  // namespace vorn::resolver::maven
