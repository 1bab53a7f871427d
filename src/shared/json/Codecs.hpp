// The one JSON codec framework: include this to declare the JSON form of a type.
//
//   struct Print { std::string s; bool operator==(const Print&) const = default; };
//   struct Flush { bool operator==(const Flush&) const = default; };
//   using Message = std::variant<Print, Flush>;
//
//   inline const Codec<Print>& printCodec() {
//     static const auto c = record<Print>(field("s", &Print::s));
//     return c;
//   }
//   inline const Codec<Message>& messageCodec() {
//     static const auto c = tagged<Message>(alt<Print>("Print", printCodec()),
//                                           singleton<Flush>("Flush"));
//     return c;
//   }
//   messageCodec().encode(Print{"hi"})          == R"({"$type":"Print","s":"hi"})"
//   messageCodec().decode(R"("Flush")")         == Message{Flush{}}
//
// Pieces: Json.hpp (value tree, dumps, parse), JsonPath.hpp (path, JsonReadError), Codec.hpp
// (Codec<T>, transform), Primitives.hpp (text, boolean, int32, int64, float64, jsonValue,
// byteArray), Containers.hpp (optional, list, map, failureOrValue), Record.hpp (record, field,
// withDefault), Tagged.hpp (tagged, alt, singleton, aliases for long names).
// Make each codec once, in a function-local static, and hand out the reference.
#pragma once

#include "shared/json/Codec.hpp"
#include "shared/json/CodecFor.hpp"
#include "shared/json/Containers.hpp"
#include "shared/json/Json.hpp"
#include "shared/json/JsonPath.hpp"
#include "shared/json/Primitives.hpp"
#include "shared/json/Record.hpp"
#include "shared/json/Tagged.hpp"
