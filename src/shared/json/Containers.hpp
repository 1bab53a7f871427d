// Codecs built from other codecs: optional (null), lists, text-keyed maps and failure-or-value
// pairs ([0, failure] / [1, value]).
#pragma once

#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "shared/json/Codec.hpp"
#include "shared/json/Primitives.hpp"

namespace vorn::json {

// The value when present, null when absent; null reads as absent. This is also how a record,
// tagged value or failure-or-value that may be null is read: optional(recordCodec).
template <class T>
Codec<std::optional<T>> optional(Codec<T> inner);

// A JSON array in list order. Fails with "expected sequence, got ..." on anything else.
template <class T>
Codec<std::vector<T>> list(Codec<T> inner);

// A text-keyed map M (EnvMap, std::map, std::unordered_map, or a std::vector of
// std::pair<std::string, V>) as a JSON object in iteration order: map<EnvMap>(text()). Reading also
// accepts an array of [key, value] pairs; a repeated key keeps the last value.
template <class M, class V>
Codec<M> map(Codec<V> valueCodec);

// Either a failure F (index 0) or a value V (index 1).
template <class F, class V>
using FailureOrValue = std::variant<F, V>;

// [0, failure] or [1, value]. Anything but an array fails "expected sequence, got ...";
// a first element other than the number 0 or 1 ("expected 0 or 1 in failure-or-value, got
// ..."), or a length other than 2, fails too.
template <class F, class V>
Codec<FailureOrValue<F, V>> failureOrValue(Codec<F> failure, Codec<V> value);

// ---- implementation ----

template <class T>
Codec<std::optional<T>> optional(Codec<T> inner) {
  return Codec<std::optional<T>>(
      [inner](const std::optional<T>& v) { return v ? inner.write(*v) : Json(nullptr); },
      [inner](const Json& j, JsonPath& path) -> std::optional<T> {
        if (j.is_null()) return std::nullopt;
        return inner.read(j, path);
      });
}

template <class T>
Codec<std::vector<T>> list(Codec<T> inner) {
  return Codec<std::vector<T>>(
      [inner](const std::vector<T>& v) {
        Json out = Json::array();
        for (const auto& e : v) out.push_back(inner.write(e));
        return out;
      },
      [inner](const Json& j, JsonPath& path) {
        if (!j.is_array()) failExpected(path, "sequence", j);
        std::vector<T> out;
        out.reserve(j.size());
        for (std::size_t i = 0; i < j.size(); ++i) {
          auto scope = path.index(i);
          out.push_back(inner.read(j[i], path));
        }
        return out;
      });
}

namespace detail {
template <class M>
concept KeyedMap = requires {
  typename M::mapped_type;
};
// A map type of our own (EnvMap) that keeps insertion order and replaces in place.
template <class M>
concept SettableMap = requires(M m, std::string k, typename M::Entry::second_type v) {
  m.set(std::move(k), std::move(v));
};

template <class M, class V>
void putEntry(M& m, std::string key, V value) {
  if constexpr (SettableMap<M>) {
    m.set(std::move(key), std::move(value));
  } else if constexpr (KeyedMap<M>) {
    m.insert_or_assign(std::move(key), std::move(value));
  } else {
    for (auto& entry : m) {
      if (entry.first == key) {
        entry.second = std::move(value);
        return;
      }
    }
    m.emplace_back(std::move(key), std::move(value));
  }
}
}  // namespace detail

template <class M, class V>
Codec<M> map(Codec<V> valueCodec) {
  return Codec<M>(
      [valueCodec](const M& m) {
        Json out = Json::object();
        auto& members = out.template get_ref<Json::object_t&>();
        for (const auto& [k, v] : m) {
          if constexpr (detail::KeyedMap<M> || detail::SettableMap<M>) {
            members.emplace_back(std::string(k), valueCodec.write(v));  // keys already unique
          } else {
            out[std::string(k)] = valueCodec.write(v);
          }
        }
        return out;
      },
      [valueCodec](const Json& j, JsonPath& path) {
        M out;
        if (j.is_object()) {
          for (auto it = j.begin(); it != j.end(); ++it) {
            auto scope = path.key(it.key());
            detail::putEntry(out, it.key(), valueCodec.read(it.value(), path));
          }
        } else if (j.is_array()) {
          for (std::size_t i = 0; i < j.size(); ++i) {
            auto scope = path.index(i);
            const Json& pair = j[i];
            if (!pair.is_array() || pair.size() != 2) failExpected(path, "sequence of two", pair);
            std::string key;
            {
              auto keyScope = path.index(0);
              key = text().read(pair[0], path);
            }
            auto valueScope = path.index(1);
            detail::putEntry(out, std::move(key), valueCodec.read(pair[1], path));
          }
        } else {
          failExpected(path, "dictionary", j);
        }
        return out;
      });
}

namespace detail {
// 0 or 1 from the JSON number that leads a failure-or-value pair. Unlike an integer field it
// is not lenient: null, a text or a fraction would pick a side the writer never meant.
int failureOrValueSide(const Json& first, JsonPath& path);
}  // namespace detail

template <class F, class V>
Codec<FailureOrValue<F, V>> failureOrValue(Codec<F> failure, Codec<V> value) {
  using E = FailureOrValue<F, V>;
  return Codec<E>(
      [failure, value](const E& e) {
        if (e.index() == 0) return Json::array({0, failure.write(std::get<0>(e))});
        return Json::array({1, value.write(std::get<1>(e))});
      },
      [failure, value](const Json& j, JsonPath& path) -> E {
        if (!j.is_array()) failExpected(path, "sequence", j);
        if (j.size() != 2) {
          fail(path, "expected sequence of two elements, got " + std::to_string(j.size()));
        }
        const int side = detail::failureOrValueSide(j[0], path);
        auto scope = path.index(1);
        if (side == 0) return E(std::in_place_index<0>, failure.read(j[1], path));
        return E(std::in_place_index<1>, value.read(j[1], path));
      });
}

}  // namespace vorn::json
