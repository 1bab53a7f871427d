/*
 * Reads an ivy.xml into plain structs and answers which configurations a request pulls in.
 * parseIvyModule copies its strings out of a local document, so the result outlives the XML. On
 * that result, closure widens a set of configuration names through their extends links.
 * mappedConfigurations works on names alone, turning a dependency's raw conf text and the
 * depending module's configurations into the names to ask of the dependency.
 */
#include "resolver/maven/IvyModule.hpp"

#include <algorithm>
#include <pugixml.hpp>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "resolver/maven/Pom.hpp"
#include "shared/Text.hpp"

namespace vorn::resolver::maven {
namespace {

// Cuts s at sep, trims the parts and drops the blank ones, so "a, ,b" gives {"a", "b"} and ""
// gives an empty list.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(sep, start);
    if (end == std::string::npos) end = s.size();
    std::string part = std::string(Text::trimBlanks(s.substr(start, end - start)));
    if (!part.empty()) out.push_back(part);
    start = end + 1;
  }
  return out;
}

}  // namespace

std::vector<std::string> IvyModule::closure(const std::vector<std::string>& names) const {
  // Each configuration and each "extends" link is looked at once: a hostile ivy.xml with many
  // links costs linear time.
  std::unordered_map<std::string_view, std::vector<const IvyConfiguration*>> byName;
  // The keys view the names inside configurations, which stays unchanged during the call.
  // Configurations sharing a name are all kept, and the extends of each are followed.
  for (const auto& c : configurations) byName[c.name].push_back(&c);
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  // The stack is filled in reverse so the first name is popped first. If test extends runtime and
  // runtime extends compile, {"test"} gives test, runtime, compile.
  std::vector<std::string> todo(names.rbegin(), names.rend());
  while (!todo.empty()) {
    std::string n = std::move(todo.back());
    todo.pop_back();
    // Names already taken are skipped, which also ends a cycle of extends links.
    if (!seen.insert(n).second) continue;
    out.push_back(n);
    auto it = byName.find(n);
    // A name with no configuration of its own stays in the result but leads no further.
    if (it == byName.end()) continue;
    for (const IvyConfiguration* c : it->second) {
      todo.insert(todo.end(), c->extends.rbegin(), c->extends.rend());
    }
  }
  return out;
}

IvyModule parseIvyModule(const std::string& xml) {
  pugi::xml_document doc;
  pugi::xml_parse_result r = doc.load_buffer(xml.data(), xml.size());
  if (!r) throw PomError(std::string("Error parsing ivy.xml: ") + r.description());
  pugi::xml_node root = doc.child("ivy-module");
  if (!root) throw PomError(std::string("Error parsing ivy.xml: no ivy-module element"));
  IvyModule m;
  // A missing element gives a null node whose attributes read as "", so an absent info leaves
  // these fields empty instead of failing. They are read first because publications and
  // dependencies fall back on them.
  pugi::xml_node info = root.child("info");
  m.organisation = info.attribute("organisation").value();
  m.module = info.attribute("module").value();
  m.revision = info.attribute("revision").value();
  for (pugi::xml_node c : root.child("configurations").children("conf")) {
    m.configurations.push_back(
        {c.attribute("name").value(), split(c.attribute("extends").value(), ',')});
  }
  for (pugi::xml_node a : root.child("publications").children("artifact")) {
    IvyPublication p;
    p.name = a.attribute("name").value();
    p.type = a.attribute("type").value();
    p.ext = a.attribute("ext").value();
    // Attribute names are compared as written, prefix included, because pugixml does not resolve
    // namespaces.
    for (pugi::xml_attribute attr : a.attributes()) {
      std::string n = attr.name();
      if (n == "classifier" || n == "m:classifier" || n == "e:classifier")
        p.classifier = attr.value();
    }
    p.confs = split(a.attribute("conf").value(), ',');
    // The type must be settled before ext copies it: with neither given both become "jar", while
    // type "zip" alone gives ext "zip".
    if (p.type.empty()) p.type = "jar";
    if (p.ext.empty()) p.ext = p.type;
    if (p.name.empty()) p.name = m.module;
    m.publications.push_back(std::move(p));
  }
  for (pugi::xml_node d : root.child("dependencies").children("dependency")) {
    IvyDependency dep;
    dep.org = d.attribute("org").value();
    if (dep.org.empty()) dep.org = m.organisation;
    dep.name = d.attribute("name").value();
    dep.rev = d.attribute("rev").value();
    dep.conf = d.attribute("conf").value();
    dep.transitive = std::string(d.attribute("transitive").as_string("true")) != "false";
    for (pugi::xml_node e : d.children("exclude")) {
      // "*" stands in only for a missing attribute; one written as "" stays empty.
      dep.excludes.emplace_back(e.attribute("org").as_string("*"),
                                e.attribute("module").as_string("*"));
    }
    m.dependencies.push_back(std::move(dep));
  }
  return m;
}

std::vector<std::string> mappedConfigurations(const std::string& mapping,
                                              const std::vector<std::string>& fromConfs) {
  std::vector<std::string> out;
  std::unordered_set<std::string> from(fromConfs.begin(), fromConfs.end()), placed;
  std::string m = Text::trimBlanks(mapping).empty() ? "default->default" : mapping;
  for (const std::string& part : split(m, ';')) {
    size_t arrow = part.find("->");
    std::vector<std::string> left = split(part.substr(0, arrow), ',');
    std::vector<std::string> right =
        arrow == std::string::npos ? left : split(part.substr(arrow + 2), ',');
    // With {"compile", "test"}, "compile->default;test->test,default" gives {"default", "test"}:
    // the second default is already in placed, and out keeps the order of first appearance.
    for (const auto& l : left) {
      if (l != "*" && !from.count(l)) continue;
      for (const auto& rc : right) {
        // A right side of "*" or "@" takes the name matched on the left, so "compile->@" gives
        // "compile".
        std::string target = rc == "*" || rc == "@" ? (l == "*" ? "default" : l) : rc;
        if (placed.insert(target).second) out.push_back(target);
      }
    }
  }
  return out;
}

}  // namespace vorn::resolver::maven
