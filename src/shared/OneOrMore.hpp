// A list that JSON gives either as an array or as one bare value (build-header keys that take
// one text or several).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "shared/Result.hpp"
#include "shared/json/Codecs.hpp"

namespace vorn {

template <class T>
struct OneOrMore {
  std::vector<T> value;

  bool operator==(const OneOrMore&) const = default;
  // "OneOrMore(List(a,b))".
  std::string toString() const { return "OneOrMore(" + result::textOf(value) + ")"; }

  // Reads an array element by element, or any other value (null included) as the single
  // element; always writes an array. A new codec per call.
  static json::Codec<OneOrMore> rw(json::Codec<T> element);
};

template <class T>
json::Codec<OneOrMore<T>> OneOrMore<T>::rw(json::Codec<T> element) {
  auto items = json::list(element);
  return json::Codec<OneOrMore<T>>([items](const OneOrMore& v) { return items.write(v.value); },
                                   [items, element](const json::Json& j, json::JsonPath& path) {
                                     if (j.is_array()) return OneOrMore{items.read(j, path)};
                                     return OneOrMore{std::vector<T>{element.read(j, path)}};
                                   });
}

}  // namespace vorn
