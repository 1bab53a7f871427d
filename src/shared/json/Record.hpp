// Records: a JSON object with one member per field, keyed by the field's name, in declaration
// order. A field with a default is left out when equal to it and filled in when missing or
// null (an optional field reads null as absent); a missing field without one fails "missing
// keys in dictionary: a, b" (names in field order).
// Members the record does not know are skipped.
//
//   struct Print { std::string s; int32_t n = 0; bool operator==(const Print&) const = default; };
//   inline const Codec<Print>& printCodec() {
//     static const auto c = record<Print>(field("s", &Print::s),
//                                         field("n", &Print::n).withDefault(0));
//     return c;
//   }
//
// A field's codec comes from its C++ type (CodecFor.hpp) or is named: field("data", &X::data,
// printCodec()). The record type must be default-constructible; fields compare with ==.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "shared/TypeTraits.hpp"
#include "shared/json/CodecFor.hpp"

namespace vorn::json {

// One field of a record: its key, the member, its codec and an optional default.
template <class Owner, class M>
struct Field {
  std::string name;
  M Owner::*member;
  Codec<M> codec;
  std::optional<M> defaultValue;

  // The same field, left out on writing when equal to `v` and taking `v` when missing.
  Field withDefault(M v) const {
    Field f = *this;
    f.defaultValue = std::move(v);
    return f;
  }
  // withDefault(M{}): "", 0, false, nullopt, the empty list.
  Field withDefault() const { return withDefault(M{}); }
};

template <class Owner, class M>
Field<Owner, M> field(std::string name, M Owner::*member) {
  return Field<Owner, M>{std::move(name), member, codecOf<M>(), std::nullopt};
}

template <class Owner, class M>
Field<Owner, M> field(std::string name, M Owner::*member, Codec<std::type_identity_t<M>> codec) {
  return Field<Owner, M>{std::move(name), member, std::move(codec), std::nullopt};
}

// The codec of record T from its fields, in declaration order. A record without fields is
// written as {}.
template <class T, class... Owners, class... Ms>
Codec<T> record(Field<Owners, Ms>... fields);

// ---- implementation ----

namespace detail {

void failMissingKeys(const JsonPath& path, const std::string& names);

template <class T, class Fields, std::size_t... I>
Codec<T> makeRecord(Fields fields, std::index_sequence<I...>) {
  constexpr std::size_t n = sizeof...(I);
  auto write = [fields](const T& v) {
    (void)fields;  // records without fields never read it
    Json out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    [[maybe_unused]] auto writeOne = [&](const auto& f) {
      const auto& value = v.*(f.member);
      if (f.defaultValue && value == *f.defaultValue) return;
      members.emplace_back(f.name, f.codec.write(value));
    };
    (writeOne(std::get<I>(fields)), ...);
    return out;
  };
  auto read = [fields](const Json& j, JsonPath& path) -> T {
    (void)fields;
    if (!j.is_object()) failExpected(path, "dictionary", j);
    T out{};
    [[maybe_unused]] std::array<bool, n> seen{};
    for (auto it = j.begin(); it != j.end(); ++it) {
      const std::string& key = it.key();
      [[maybe_unused]] auto tryOne = [&](const auto& f, bool& wasSeen) {
        if (key != f.name) return false;
        auto scope = path.key(key);
        using M = std::remove_cvref_t<decltype(out.*(f.member))>;
        if (f.defaultValue && it.value().is_null() && !vorn::isOptional<M>) {
          // A null stands for "not given": the field takes its default ("propagateEnv":null
          // is true). An optional field keeps null as its own absent value.
          out.*(f.member) = *f.defaultValue;
        } else {
          out.*(f.member) = f.codec.read(it.value(), path);
        }
        wasSeen = true;
        return true;
      };
      (void)(tryOne(std::get<I>(fields), seen[I]) || ...);
    }
    std::string missing;
    [[maybe_unused]] auto fillOne = [&](const auto& f, bool wasSeen) {
      if (wasSeen) return;
      if (f.defaultValue) {
        out.*(f.member) = *f.defaultValue;
      } else {
        if (!missing.empty()) missing += ", ";
        missing += f.name;
      }
    };
    (fillOne(std::get<I>(fields), seen[I]), ...);
    if (!missing.empty()) failMissingKeys(path, missing);
    return out;
  };
  return Codec<T>(std::move(write), std::move(read));
}

}  // namespace detail

template <class T, class... Owners, class... Ms>
Codec<T> record(Field<Owners, Ms>... fields) {
  static_assert((std::is_base_of_v<Owners, T> && ...), "a field belongs to another record");
  return detail::makeRecord<T>(std::make_tuple(std::move(fields)...),
                               std::index_sequence_for<Ms...>{});
}

}  // namespace vorn::json
