// Compile-time questions about types that several layers ask: whether a type is an optional,
// and where an alternative sits in a variant.
#pragma once

#include <cstddef>
#include <optional>
#include <type_traits>
#include <variant>

namespace vorn {

template <class T>
inline constexpr bool isOptional = false;
template <class T>
inline constexpr bool isOptional<std::optional<T>> = true;

// The index of alternative A in the variant V (the first, should A appear twice); a type that
// is no alternative fails to compile.
template <class V, class A, std::size_t I = 0>
constexpr std::size_t variantIndex() {
  static_assert(I < std::variant_size_v<V>, "type is not an alternative of the family");
  if constexpr (std::is_same_v<std::variant_alternative_t<I, V>, A>) {
    return I;
  } else {
    return variantIndex<V, A, I + 1>();
  }
}

}  // namespace vorn
