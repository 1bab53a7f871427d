/*
 * Holds the parts of tagged() that don't depend on the family's type. On reading an object, tagOf
 * gives the tag and findTag its member's index; on writing, withTag puts the tag before the
 * member's own fields.
 */
#include "shared/json/Tagged.hpp"

#include <stdexcept>

namespace vorn::json::detail {

std::size_t findTag(const std::unordered_map<std::string, std::size_t>& tags,
                    const std::string& tag, const JsonPath& path) {
  auto it = tags.find(tag);
  if (it == tags.end()) fail(path, "invalid tag for tagged object: " + tag);
  return it->second;
}

const std::string& tagOf(const Json& object, JsonPath& path) {
  auto it = object.find(kTypeKey);
  if (it == object.end()) {
    fail(path, std::string("Missing key \"") + kTypeKey + "\" for tagged dictionary");
  }
  if (!it->is_string()) {
    // Adds the key to the path, so a wrong type is reported at "$type", a missing one at the
    // object itself.
    auto scope = path.key(kTypeKey);
    failExpected(path, "string", *it);
  }
  return it->get_ref<const std::string&>();
}

Json withTag(const std::string& tag, Json body) {
  // A logic_error, since the cause is a member's codec and not the input.
  if (!body.is_object()) {
    throw std::logic_error("family member " + tag + " is not written as an object");
  }
  Json out = Json::object();
  auto& members = out.get_ref<Json::object_t&>();
  members.reserve(body.size() + 1);
  members.emplace_back(kTypeKey, tag);
  for (auto& [k, v] : body.get_ref<Json::object_t&>()) members.emplace_back(k, std::move(v));
  return out;
}

}  // namespace vorn::json::detail
