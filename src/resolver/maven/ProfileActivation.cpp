#include "resolver/maven/ProfileActivation.hpp"

#include <optional>
#include <string>

#include "resolver/maven/Version.hpp"
#include "resolver/maven/VersionConstraint.hpp"
#include "shared/Text.hpp"

namespace vorn::resolver::maven {
namespace {

// A condition value with an optional leading "!".
bool matches(const std::optional<std::string>& wanted, const std::string& actual) {
  if (!wanted) return true;
  std::string w = Text::toLowerAscii(*wanted);
  bool negate = !w.empty() && w[0] == '!';
  if (negate) w = w.substr(1);
  return (w == Text::toLowerAscii(actual)) != negate;
}

// A range matches the JDK versions inside it (of a union, its last range, as the resolver this
// one shares its cache with reads it); anything else is a version, matching that JDK version and
// those it starts with plus ".": "1.8" matches 1.8.0_292 but not 1.80, and "!1.5" matches nothing.
bool jdkMatches(const std::string& condition, const std::string& jdk) {
  if (!condition.empty() && (condition[0] == '[' || condition[0] == '(')) {
    VersionConstraint c = VersionConstraint::parse(condition);
    return c.kind == VersionConstraint::Kind::Interval && c.intervals.back().contains(Version(jdk));
  }
  return jdk == condition || jdk.starts_with(condition + ".");
}

bool conditionsHold(const Activation& a, const ResolveParams& params) {
  if (a.property) {
    const auto& [rawName, value] = *a.property;
    bool negate = !rawName.empty() && rawName[0] == '!';
    std::string name = negate ? rawName.substr(1) : rawName;
    auto it = params.properties.find(name);
    if (!value) {
      if ((it != params.properties.end()) == negate) return false;
    } else {
      std::string v = *value;
      bool vneg = !v.empty() && v[0] == '!';
      if (vneg) v = v.substr(1);
      bool eq = it != params.properties.end() && it->second == v;
      if (eq == vneg) return false;
    }
  }
  if (!matches(a.osName, params.osName) || !matches(a.osFamily, params.osFamily) ||
      !matches(a.osArch, params.osArch) || !matches(a.osVersion, params.osVersion)) {
    return false;
  }
  if (a.jdk && !jdkMatches(*a.jdk, params.jdkVersion)) return false;
  return true;
}

}  // namespace

// Profiles of one POM that are active: those whose conditions hold; activeByDefault ones only
// when no other profile of the POM is.
std::vector<const Profile*> activeProfiles(const Pom& pom, const ResolveParams& params) {
  std::vector<const Profile*> active, byDefault;
  for (const auto& p : pom.profiles) {
    if (p.activation.hasConditions()) {
      if (conditionsHold(p.activation, params)) active.push_back(&p);
    } else if (p.activation.activeByDefault) {
      byDefault.push_back(&p);
    }
  }
  return active.empty() ? byDefault : active;
}

}  // namespace vorn::resolver::maven
