// Closed families of record kinds, held as std::variant: each member is an object whose first
// member is "$type" with the member's tag, then its own fields; a singleton is the bare tag
// string. Reading finds "$type" anywhere in the object and also accepts a member's aliases.
//
//   using Message = std::variant<Print, Flush>;
//   inline const Codec<Message>& messageCodec() {
//     static const auto c = tagged<Message>(alt<Print>("Print", printCodec()),
//                                           singleton<Flush>("Flush"));
//     return c;
//   }
//
// Further accepted tags (long names) follow the codec:
//   alt<RunCommand>("RunCommand", record<RunCommand>(),
//                   {"vorn.launcher.DaemonRpc.ClientToServer.RunCommand"})
//
// Errors: no "$type": "Missing key \"$type\" for tagged dictionary"; unknown tag: "invalid tag
// for tagged object: X"; a bare string naming a non-singleton, or an array, number, boolean or
// null: "expected dictionary, got ...". Wrap in optional() to read null as absent.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "shared/TypeTraits.hpp"
#include "shared/json/CodecFor.hpp"

namespace vorn::json {

inline constexpr const char* kTypeKey = "$type";

// One member of a family: its tag, further accepted tags, and its codec (none for a
// singleton, which is a default-constructed A).
template <class A>
struct Alt {
  using Value = A;
  std::string tag;
  std::vector<std::string> aliases;
  std::optional<Codec<A>> codec;
};

// A member with fields (or a field-less ordinary record, written {"$type":"Tag"}).
template <class A>
Alt<A> alt(std::string tag, Codec<A> codec, std::vector<std::string> aliases = {}) {
  return Alt<A>{std::move(tag), std::move(aliases), std::move(codec)};
}
// As above with the codec of A's own type (CodecFor.hpp).
template <class A>
Alt<A> alt(std::string tag, std::vector<std::string> aliases = {}) {
  return Alt<A>{std::move(tag), std::move(aliases), codecOf<A>()};
}
// A single shared value without fields, written as the bare string "Tag".
template <class A>
Alt<A> singleton(std::string tag, std::vector<std::string> aliases = {}) {
  return Alt<A>{std::move(tag), std::move(aliases), std::nullopt};
}

// The codec of family V = std::variant<A...>: one Alt per alternative, each type once.
template <class V, class... A>
Codec<V> tagged(Alt<A>... alts);

// ---- implementation ----

namespace detail {

template <class V>
struct ErasedAlt {
  std::string tag;
  bool singleton = false;
  std::function<Json(const V&)> writeBody;            // the member's object (not singleton)
  std::function<V(const Json&, JsonPath&)> readBody;  // from the object, or singleton value
};

// Looks the tag up; throws "invalid tag for tagged object: X".
std::size_t findTag(const std::unordered_map<std::string, std::size_t>& tags,
                    const std::string& tag, const JsonPath& path);
// The "$type" text of an object; throws the missing-key error or "expected string".
const std::string& tagOf(const Json& object, JsonPath& path);
// Builds {"$type": tag, ...body members}.
Json withTag(const std::string& tag, Json body);

}  // namespace detail

template <class V, class... A>
Codec<V> tagged(Alt<A>... alts) {
  static_assert(sizeof...(A) == std::variant_size_v<V>, "one Alt per alternative");
  auto members = std::make_shared<std::vector<detail::ErasedAlt<V>>>(sizeof...(A));
  auto tags = std::make_shared<std::unordered_map<std::string, std::size_t>>();
  auto add = [&](auto& a) {
    using Member = typename std::decay_t<decltype(a)>::Value;
    constexpr std::size_t idx = vorn::variantIndex<V, Member>();
    auto& slot = (*members)[idx];
    if (!slot.tag.empty()) throw std::logic_error("family member declared twice: " + a.tag);
    slot.tag = a.tag;
    slot.singleton = !a.codec.has_value();
    if (a.codec) {
      Codec<Member> c = *a.codec;
      slot.writeBody = [c](const V& v) { return c.write(std::get<idx>(v)); };
      slot.readBody = [c](const Json& j, JsonPath& path) {
        return V(std::in_place_index<idx>, c.read(j, path));
      };
    } else {
      slot.readBody = [](const Json&, JsonPath&) { return V(std::in_place_index<idx>); };
    }
    if (!tags->emplace(a.tag, idx).second) throw std::logic_error("tag used twice: " + a.tag);
    for (const auto& alias : a.aliases) {
      if (!tags->emplace(alias, idx).second) throw std::logic_error("tag used twice: " + alias);
    }
  };
  (add(alts), ...);
  return Codec<V>(
      [members](const V& v) -> Json {
        const auto& m = (*members)[v.index()];
        if (m.singleton) return Json(m.tag);
        return detail::withTag(m.tag, m.writeBody(v));
      },
      [members, tags](const Json& j, JsonPath& path) -> V {
        if (j.is_string()) {
          const auto& m = (*members)[detail::findTag(*tags, j.get_ref<const std::string&>(), path)];
          if (!m.singleton) failExpected(path, "dictionary", j);
          return m.readBody(j, path);
        }
        if (!j.is_object()) failExpected(path, "dictionary", j);
        const auto& m = (*members)[detail::findTag(*tags, detail::tagOf(j, path), path)];
        return m.readBody(j, path);
      });
}

}  // namespace vorn::json
