// Expansion of "${name}" references in a POM's values against its properties.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace vorn::resolver::maven {

using PropMap = std::unordered_map<std::string, std::string>;

// Expands "${name}" references. Each property is expanded once and remembered, a property met
// again inside its own expansion is left as written, and every character produced is charged to a
// budget shared by one project: a small hostile POM (`<a>${a}${a}...</a>`, or a chain of
// properties doubling at each step) fails with a PomError instead of growing without bound.
class PropertyInterpolator {
 public:
  static constexpr size_t kBudget = 8u << 20;

  // `props` and `budget` must outlive the interpolator.
  PropertyInterpolator(const PropMap& props, size_t& budget) : props_(props), budget_(budget) {}
  std::string operator()(const std::string& text) { return expand(text, 0); }

 private:
  static constexpr int kMaxDepth = 32;

  void charge(size_t n);
  std::string expand(const std::string& text, int depth);
  // The expanded value, or nullptr to leave the reference as written.
  const std::string* lookup(const std::string& name, int depth);

  const PropMap& props_;
  size_t& budget_;
  std::unordered_map<std::string, std::string> done_;
  std::unordered_set<std::string> active_;
};

}  // namespace vorn::resolver::maven
