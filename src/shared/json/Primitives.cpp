/*
 * Builds one shared codec per plain type, each a writer paired with a lenient reader. The integer
 * readers, byte array elements included, go through readInteger, which brings any accepted JSON
 * form to an int64_t and then checks the caller's range. Numbers held in strings go through
 * parseNumberText, which the double reader shares. Failures are raised through the path, so the
 * caller's position appears in the message. The codecs are function-local statics, created on
 * first use and returned by reference.
 */
#include "shared/json/Primitives.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace vorn::json {
namespace {

// Up to 2^53 every integer has a double of its own; 2^53 + 1 would already round to 2^53.
constexpr int64_t kMaxExactDouble = int64_t{1} << 53;

// A number from a string that holds one: an integer in full, else a decimal or exponent form.
std::optional<double> parseNumberText(const std::string& s, int64_t& exact, bool& isExact) {
  // The integer form goes first because a double would round large values: "9007199254740993"
  // comes back exact. Both attempts must use up the whole text, so "12x" and "12 " give nullopt.
  const char* begin = s.data();
  const char* end = s.data() + s.size();
  // "12.5" stops at the point with 12 already stored in exact, so exact counts only when isExact
  // is true. Digits beyond the int64_t range fail here and are tried as a double below.
  auto [p, ec] = std::from_chars(begin, end, exact);
  if (ec == std::errc() && p == end) {
    isExact = true;
    return static_cast<double>(exact);
  }
  double d = 0;
  auto [q, ec2] = std::from_chars(begin, end, d);
  if (ec2 == std::errc() && q == end && !s.empty()) {
    isExact = false;
    return d;
  }
  return std::nullopt;
}

// The integer a lenient reader takes from `j`, within [lo, hi]; `what` names the target type.
int64_t readInteger(const Json& j, JsonPath& path, int64_t lo, int64_t hi, const char* what) {
  int64_t exact = 0;
  bool isExact = false;
  double approx = 0;
  switch (j.type()) {
    case Json::value_t::number_integer:
      exact = j.get<int64_t>();
      isExact = true;
      break;
    case Json::value_t::number_unsigned: {
      auto u = j.get<uint64_t>();
      // Casting a larger value would wrap it to a negative number, which could then pass the range
      // check of a 64-bit target.
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        fail(path, std::string("expected ") + what + ", got " + dumpCompact(j));
      }
      exact = static_cast<int64_t>(u);
      isExact = true;
      break;
    }
    case Json::value_t::number_float:
      approx = j.get<double>();
      break;
    case Json::value_t::string: {
      auto parsed = parseNumberText(j.get_ref<const std::string&>(), exact, isExact);
      if (!parsed) failExpected(path, "number", j);
      approx = *parsed;
      break;
    }
    case Json::value_t::null:
      // Skips the range check, so the range a caller passes should contain 0, as those in this
      // file do.
      return 0;
    default:
      failExpected(path, "number", j);
  }
  // Integers skip this step, since a detour through double would lose digits above 2^53. For the
  // rest, 2.9 gives 2, -2.9 gives -2 and "1e3" gives 1000.
  if (!isExact) {
    // Cut toward zero; 2^63 itself is already out of range.
    double t = std::trunc(approx);
    // Stated as a negated "in range" test so that NaN, which fails both comparisons, is refused
    // too. It must come before the cast, which is undefined for a double that int64_t cannot hold.
    if (!(t >= -9.223372036854775808e18 && t < 9.223372036854775808e18)) {
      fail(path, std::string("expected ") + what + ", got " + dumpCompact(j));
    }
    exact = static_cast<int64_t>(t);
  }
  // Checked after the cut, so for a byte 127.9 is accepted as 127 while 128 fails.
  if (exact < lo || exact > hi) {
    fail(path, std::string("expected ") + what + ", got " + dumpCompact(j));
  }
  return exact;
}

}  // namespace

const Codec<std::string>& text() {
  static const Codec<std::string> c([](const std::string& s) { return Json(s); },
                                    [](const Json& j, JsonPath& path) -> std::string {
                                      switch (j.type()) {
                                        case Json::value_t::string:
                                          return j.get<std::string>();
                                        case Json::value_t::number_integer:
                                        case Json::value_t::number_unsigned:
                                        case Json::value_t::number_float:
                                          // The number's own JSON text is taken, so 5 reads as "5"
                                          // and 1.5 as "1.5".
                                          return j.dump();
                                        case Json::value_t::boolean:
                                          return j.get<bool>() ? "true" : "false";
                                        case Json::value_t::null:
                                          return "";
                                        default:
                                          failExpected(path, "string", j);
                                      }
                                    });
  return c;
}

const Codec<bool>& boolean() {
  static const Codec<bool> c([](const bool& b) { return Json(b); },
                             [](const Json& j, JsonPath& path) -> bool {
                               if (j.is_boolean()) return j.get<bool>();
                               if (j.is_null()) return false;
                               if (j.is_string()) {
                                 const auto& s = j.get_ref<const std::string&>();
                                 // Only these exact spellings count; "True" or "1" falls through
                                 // to the error.
                                 if (s == "true") return true;
                                 if (s == "false") return false;
                               }
                               failExpected(path, "boolean", j);
                             });
  return c;
}

const Codec<int32_t>& int32() {
  static const Codec<int32_t> c([](const int32_t& v) { return Json(v); },
                                [](const Json& j, JsonPath& path) {
                                  // The cast loses nothing, because readInteger has already held
                                  // the value to the 32-bit limits.
                                  return static_cast<int32_t>(readInteger(
                                      j, path, std::numeric_limits<int32_t>::min(),
                                      std::numeric_limits<int32_t>::max(), "32-bit integer"));
                                });
  return c;
}

const Codec<int64_t>& int64() {
  static const Codec<int64_t> c(
      [](const int64_t& v) {
        // 9007199254740992 (2^53) is still written as a number, 9007199254740993 as a string. The
        // reader takes both through readInteger, so the value survives either way.
        if (v == std::numeric_limits<int64_t>::min() || v > kMaxExactDouble ||
            v < -kMaxExactDouble) {
          return Json(std::to_string(v));
        }
        return Json(v);
      },
      [](const Json& j, JsonPath& path) {
        return readInteger(j, path, std::numeric_limits<int64_t>::min(),
                           std::numeric_limits<int64_t>::max(), "64-bit integer");
      });
  return c;
}

const Codec<double>& float64() {
  static const Codec<double> c([](const double& d) { return Json(d); },
                               [](const Json& j, JsonPath& path) -> double {
                                 if (j.is_number()) return j.get<double>();
                                 if (j.is_null()) return 0.0;
                                 if (j.is_string()) {
                                   int64_t exact = 0;
                                   bool isExact = false;
                                   auto d = parseNumberText(j.get_ref<const std::string&>(), exact,
                                                            isExact);
                                   // An integer text arrives here already converted to double, so
                                   // exact and isExact can be ignored.
                                   if (d) return *d;
                                 }
                                 failExpected(path, "number", j);
                               });
  return c;
}

const Codec<Json>& jsonValue() {
  // Both directions return a copy and convert nothing, so the result doesn't depend on the tree it
  // was read from.
  static const Codec<Json> c([](const Json& j) { return j; },
                             [](const Json& j, JsonPath&) { return j; });
  return c;
}

const Codec<std::vector<uint8_t>>& byteArray() {
  static const Codec<std::vector<uint8_t>> c(
      [](const std::vector<uint8_t>& bytes) {
        Json out = Json::array();
        // Works on the underlying array, so that room for all the elements can be reserved once.
        auto& items = out.get_ref<Json::array_t&>();
        items.reserve(bytes.size());
        // The signed cast matches the range the reader accepts: 200 is written as -56, and reading
        // casts -56 back to 200. Written as 200, it would be refused.
        for (uint8_t b : bytes) items.emplace_back(static_cast<int8_t>(b));
        return out;
      },
      [](const Json& j, JsonPath& path) {
        if (!j.is_array()) failExpected(path, "sequence", j);
        std::vector<uint8_t> out;
        out.reserve(j.size());
        for (std::size_t i = 0; i < j.size(); ++i) {
          // The scope must stay a named variable: it removes the index when the iteration ends, so
          // a bad fourth element is reported at [3] below the array's own path.
          auto scope = path.index(i);
          out.push_back(static_cast<uint8_t>(readInteger(j[i], path, -128, 127, "byte")));
        }
        return out;
      });
  return c;
}

}  // namespace vorn::json
