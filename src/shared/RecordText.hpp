// Text forms of the values that channel records hold: JSON trees compact, variants by their
// member, text maps as "Map(k -> v,..)", everything else as Result's textOf gives it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "shared/EnvMap.hpp"
#include "shared/Result.hpp"
#include "shared/Text.hpp"
#include "shared/json/Json.hpp"

namespace vorn::RecordText {

template <class V>
std::string of(const V& v);

namespace detail {
template <class V>
struct IsVariant : std::false_type {};
template <class... A>
struct IsVariant<std::variant<A...>> : std::true_type {};
template <class V>
struct IsOpt : std::false_type {};
template <class V>
struct IsOpt<std::optional<V>> : std::true_type {};
template <class V>
struct IsPairList : std::false_type {};
template <class V>
struct IsPairList<std::vector<std::pair<std::string, V>>> : std::true_type {};

template <class M>
std::string mapText(const M& m) {
  std::vector<std::string> entries;
  for (const auto& [k, v] : m) entries.push_back(k + " -> " + v);
  return "Map(" + Text::join(entries, ",") + ")";
}
}  // namespace detail

template <class V>
std::string of(const V& v) {
  if constexpr (std::is_same_v<V, json::Json>) {
    return json::dumpCompact(v);
  } else if constexpr (detail::IsVariant<V>::value) {
    return std::visit([](const auto& x) { return of(x); }, v);
  } else if constexpr (std::is_same_v<V, EnvMap> || detail::IsPairList<V>::value) {
    return detail::mapText(v);
  } else if constexpr (detail::IsOpt<V>::value) {
    return v ? "Some(" + of(*v) + ")" : std::string("None");
  } else {
    return result::textOf(v);
  }
}

// "<name>(<f1>,<f2>,..)": a record's text form from its field values in declaration order.
template <class... F>
std::string fields(const std::string& name, const F&... values) {
  std::string out = name + "(";
  bool first = true;
  ((out += (first ? "" : ","), out += of(values), first = false), ...);
  return out + ")";
}

}  // namespace vorn::RecordText
