// The codec a record field gets when none is named: plain values, optionals, lists, byte
// arrays, EnvMap and std::map<std::string, V> by their C++ type, and any type with
// `static Codec<T> jsonCodec()` (or returning a const reference) through that function.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shared/EnvMap.hpp"
#include "shared/json/Codec.hpp"
#include "shared/json/Containers.hpp"
#include "shared/json/Primitives.hpp"

namespace vorn::json {

// Specialise for a type of your own, or give the type a static jsonCodec().
template <class T>
struct CodecFor;

template <class T>
Codec<T> codecOf() {
  return CodecFor<T>::get();
}

template <class T>
requires requires {
  { T::jsonCodec() } -> std::convertible_to<Codec<T>>;
}
struct CodecFor<T> {
  static Codec<T> get() { return T::jsonCodec(); }
};

template <>
struct CodecFor<std::string> {
  static Codec<std::string> get() { return text(); }
};
template <>
struct CodecFor<bool> {
  static Codec<bool> get() { return boolean(); }
};
template <>
struct CodecFor<int32_t> {
  static Codec<int32_t> get() { return int32(); }
};
template <>
struct CodecFor<int64_t> {
  static Codec<int64_t> get() { return int64(); }
};
template <>
struct CodecFor<double> {
  static Codec<double> get() { return float64(); }
};
template <>
struct CodecFor<Json> {
  static Codec<Json> get() { return jsonValue(); }
};
template <>
struct CodecFor<std::vector<uint8_t>> {
  static Codec<std::vector<uint8_t>> get() { return byteArray(); }
};
template <class T>
struct CodecFor<std::optional<T>> {
  static Codec<std::optional<T>> get() { return optional(codecOf<T>()); }
};
template <>
struct CodecFor<EnvMap> {
  static Codec<EnvMap> get() { return map<EnvMap>(text()); }
};
template <class V>
struct CodecFor<std::map<std::string, V>> {
  static Codec<std::map<std::string, V>> get() {
    return map<std::map<std::string, V>>(codecOf<V>());
  }
};
template <class T>
struct CodecFor<std::vector<T>> {
  static Codec<std::vector<T>> get() { return list(codecOf<T>()); }
};

}  // namespace vorn::json
