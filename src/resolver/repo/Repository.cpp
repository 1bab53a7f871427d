#include "resolver/repo/Repository.hpp"

#include "shared/Error.hpp"

namespace vorn::resolver {

const char* const kDefaultIvyPattern =
    "[organisation]/[module]/(scala_[scalaVersion]/)(sbt_[sbtVersion]/)[revision]/[type]s/"
    "[artifact](-[classifier]).[ext]";

std::string MavenRepository::toString() const { return "MavenRepository(" + root + ")"; }

std::string IvyRepository::toString() const { return "IvyRepository(" + pattern + ")"; }

std::string toString(const Repository& repository) {
  return std::visit([](const auto& r) { return r.toString(); }, repository);
}

namespace IvyPattern {
namespace {

// Expands text without groups; returns false when a variable is missing or empty.
bool expand(const std::string& text, const std::map<std::string, std::string>& variables,
            std::string& out, std::string* missing) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '[') {
      out += text[i];
      continue;
    }
    auto close = text.find(']', i);
    if (close == std::string::npos) {
      out += text.substr(i);
      return true;
    }
    std::string name = text.substr(i + 1, close - i - 1);
    auto it = variables.find(name);
    if (it == variables.end() || it->second.empty()) {
      if (missing) *missing = name;
      return false;
    }
    out += it->second;
    i = close;
  }
  return true;
}

}  // namespace

std::string substitute(const std::string& pattern,
                       const std::map<std::string, std::string>& variables) {
  std::string out;
  std::size_t i = 0;
  while (i < pattern.size()) {
    auto open = pattern.find('(', i);
    std::string plain = pattern.substr(i, open == std::string::npos ? std::string::npos : open - i);
    std::string missing;
    if (!expand(plain, variables, out, &missing)) {
      throw InvalidArgument("Variable " + missing + " not found in pattern " + pattern);
    }
    if (open == std::string::npos) break;
    auto close = pattern.find(')', open);
    if (close == std::string::npos) {
      throw InvalidArgument("Unclosed optional part in pattern " + pattern);
    }
    std::string group;
    if (expand(pattern.substr(open + 1, close - open - 1), variables, group, nullptr)) {
      out += group;
    }
    i = close + 1;
  }
  return out;
}

}  // namespace IvyPattern
}  // namespace vorn::resolver
