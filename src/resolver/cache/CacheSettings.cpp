/*
 * Turns environment variables into cache settings: two folders, a time to live, an offline flag
 * and credentials. fromEnv drives the parsers, and a time to live or mode that cannot be read
 * leaves the member at its default; only the mode is then warned about. A time to live is split
 * into number and unit, multiplied out in nanoseconds with range checks, and cut to milliseconds
 * last.
 */
#include "resolver/cache/CacheSettings.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <string_view>

#include "platform/FileSystem.hpp"
#include "shared/DecimalText.hpp"

namespace vorn::resolver {
namespace {

// The folder holding "v1" and "arc" when neither is named explicitly.
std::filesystem::path baseDirectory(const EnvMap& env) {
  const std::string* home = env.find("HOME");
  if (const std::string* x = env.findNonEmpty("XDG_CACHE_HOME")) {
    return std::filesystem::path(*x) / "coursier";
  }
  // Without HOME the result is the relative path ".cache/coursier".
  return std::filesystem::path(home ? *home : "") / ".cache" / "coursier";
}

// A folder named by a variable: an empty value is the current folder, as coursier has it.
std::filesystem::path givenFolder(const std::string& value) {
  if (value.empty()) return platform::currentDirectory();
  return value;
}

// The units scala's Duration knows, in nanoseconds.
constexpr std::pair<std::string_view, int64_t> kUnits[] = {{"d", 86'400'000'000'000},
                                                           {"day", 86'400'000'000'000},
                                                           {"days", 86'400'000'000'000},
                                                           {"h", 3'600'000'000'000},
                                                           {"hr", 3'600'000'000'000},
                                                           {"hrs", 3'600'000'000'000},
                                                           {"hour", 3'600'000'000'000},
                                                           {"hours", 3'600'000'000'000},
                                                           {"m", 60'000'000'000},
                                                           {"min", 60'000'000'000},
                                                           {"mins", 60'000'000'000},
                                                           {"minute", 60'000'000'000},
                                                           {"minutes", 60'000'000'000},
                                                           {"s", 1'000'000'000},
                                                           {"sec", 1'000'000'000},
                                                           {"secs", 1'000'000'000},
                                                           {"second", 1'000'000'000},
                                                           {"seconds", 1'000'000'000},
                                                           {"ms", 1'000'000},
                                                           {"milli", 1'000'000},
                                                           {"millis", 1'000'000},
                                                           {"millisecond", 1'000'000},
                                                           {"milliseconds", 1'000'000},
                                                           {"µs", 1'000},
                                                           {"micro", 1'000},
                                                           {"micros", 1'000},
                                                           {"microsecond", 1'000},
                                                           {"microseconds", 1'000},
                                                           {"ns", 1},
                                                           {"nano", 1},
                                                           {"nanos", 1},
                                                           {"nanosecond", 1},
                                                           {"nanoseconds", 1}};

// A number of units as scala's Duration reads it, in nanoseconds: a decimal number (what
// Java's parseDouble reads here) that must stay within 2^63 nanoseconds once multiplied, or,
// past 2^53, a whole number (Long.parseLong) of at most (2^63-1)/factor units. nullopt
// otherwise: a duration the clock cannot hold is no duration.
std::optional<int64_t> durationNanos(const std::string& number, int64_t factor) {
  // The grammar is checked by hand because strtod alone would also take "inf", "nan" and hex, and
  // would stop quietly at trailing text.
  std::size_t i = 0;
  if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
  // Counts digits on both sides of the point, so "5." and ".5" pass while "." fails.
  std::size_t digits = 0;
  while (i < number.size() && std::isdigit(static_cast<unsigned char>(number[i]))) ++i, ++digits;
  // Settled before any point or exponent is read: "1e3" does not count as whole, though its value
  // is.
  const bool whole = digits > 0 && i == number.size();
  if (i < number.size() && number[i] == '.') {
    ++i;
    while (i < number.size() && std::isdigit(static_cast<unsigned char>(number[i]))) ++i, ++digits;
  }
  if (digits > 0 && i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
    std::size_t exponent = i;
    while (i < number.size() && std::isdigit(static_cast<unsigned char>(number[i]))) ++i;
    // An exponent mark without digits, as in "1e", voids the whole number through the test below.
    if (i == exponent) digits = 0;
  }
  if (digits == 0 || i != number.size()) return std::nullopt;
  const double value = std::strtod(number.c_str(), nullptr);
  constexpr double kPrecise = 9007199254740992.0;   // 2^53: doubles up to here are exact
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (std::abs(value) <= kPrecise) {
    // "1.5" with the factor of "min" gives 90'000'000'000.
    const double nanos = value * static_cast<double>(factor);
    if (!(nanos >= -kLimit && nanos <= kLimit)) return std::nullopt;
    // The range test lets 2^63 itself through, one more than int64_t holds, so it is capped here
    // instead of overflowing in the conversion.
    return nanos >= kLimit ? std::numeric_limits<int64_t>::max()
                           : static_cast<int64_t>(std::llround(nanos));
  }
  // Past 2^53 doubles skip some whole numbers, so the text must be read again as an integer;
  // "1e16" is refused because it is not plain digits.
  if (!whole) return std::nullopt;
  auto count = DecimalText::parseInt64(number);
  // Dividing the limit first means the product below cannot overflow. For "ms" the limit is
  // 9'223'372'036'854, which is under 2^53, so only microsecond and nanosecond units can still
  // succeed here.
  const int64_t most = std::numeric_limits<int64_t>::max() / factor;
  if (!count || *count > most || *count < -most) return std::nullopt;
  return *count * factor;
}

}  // namespace

// The outer nullopt means the text is no duration, the inner one that there is no limit. "15 min"
// becomes "15min", then 15 times the factor of "min", and ends as 900'000 ms.
std::optional<std::optional<std::chrono::milliseconds>> parseTtl(const std::string& raw) {
  using Ttl = std::optional<std::chrono::milliseconds>;
  std::string text;
  // Whitespace goes wherever it stands, so "1 5 min" also reads as 15 minutes.
  for (char c : raw)
    if (!std::isspace(static_cast<unsigned char>(c))) text += c;
  // Zero is the one number accepted without a unit, in forms such as "0" or "000".
  if (!text.empty() && text.find_first_not_of('0') == std::string::npos)
    return Ttl(std::chrono::milliseconds(0));
  // An empty ttl, with which isFresh accepts a marker of whatever age.
  if (text == "Inf" || text == "PlusInf" || text == "+Inf") return Ttl{};
  // Never fresh: a negative time to live says the same as zero.
  if (text == "MinusInf" || text == "-Inf") return Ttl(std::chrono::milliseconds(0));
  // A number and a unit, both required; units are case-sensitive, as scala's Duration has them.
  std::size_t unitStart = text.size();
  // Scanning from the end keeps an exponent with its number: "1e3s" splits into "1e3" and "s".
  while (unitStart > 0 && std::isalpha(static_cast<unsigned char>(text[unitStart - 1])))
    --unitStart;
  std::string unit = text.substr(unitStart);
  // "µs" ends in a letter only after its two-byte "µ", which isalpha does not see.
  if (text.size() >= 3 && text.compare(text.size() - 3, 3, "\xC2\xB5s") == 0) {
    // The scan above stops after the "s" of "10µs", leaving "10µ" as a number that durationNanos
    // would reject; this moves the split in front of the "µ".
    unitStart = text.size() - 3;
    unit = "µs";
  }
  // No unit has the factor 0, so 0 marks an unknown or absent one; a bare "15" is refused this
  // way.
  int64_t factor = 0;
  for (const auto& [name, f] : kUnits)
    if (unit == name) factor = f;
  if (factor == 0) return std::nullopt;
  auto nanos = durationNanos(text.substr(0, unitStart), factor);
  if (!nanos) return std::nullopt;
  // The division drops fractions: "1500 micros" gives 1 ms and "999 micros" gives 0. Negative
  // durations become 0.
  return Ttl(std::chrono::milliseconds(std::max<int64_t>(0, *nanos / 1'000'000)));
}

std::filesystem::path defaultCacheLocation(const EnvMap& env) {
  // A variable that is set names the folder itself, with no "v1" added, and an empty value still
  // counts as set.
  if (const std::string* c = env.find("COURSIER_CACHE")) return givenFolder(*c);
  return baseDirectory(env) / "v1";
}

std::filesystem::path defaultArchiveLocation(const EnvMap& env) {
  if (const std::string* c = env.find("COURSIER_ARCHIVE_CACHE")) return givenFolder(*c);
  return baseDirectory(env) / "arc";
}

// True when all listed policies are offline ones, false when at least one is online, nullopt when
// a name is unknown: "offline,missing" gives false, "offline,foo" gives nullopt.
std::optional<bool> parseMode(const std::string& text) {
  static constexpr std::string_view kOffline[] = {"offline", "offline-no-changing", "local"};
  static constexpr std::string_view kOnline[] = {"update-local-changing",
                                                 "update-local",
                                                 "update-local-no-changing",
                                                 "update-changing",
                                                 "update",
                                                 "missing",
                                                 "missing-no-changing",
                                                 "force",
                                                 "force-no-changing",
                                                 "default",
                                                 "pure",
                                                 "no-changing"};
  // Split as Java splits: trailing empty parts dropped ("offline," is "offline").
  std::string_view list(text);
  while (!list.empty() && list.back() == ',') list.remove_suffix(1);
  // Covers an empty text and one of commas only; fromEnv words its warning for that case
  // differently.
  if (list.empty()) return std::nullopt;
  bool offline = true;
  std::size_t start = 0;
  for (;;) {
    auto comma = list.find(',', start);
    // Parts are compared as they stand, so an empty part in the middle or a space after a comma
    // makes the list unrecognized.
    std::string_view policy =
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (std::find(std::begin(kOffline), std::end(kOffline), policy) == std::end(kOffline)) {
      if (std::find(std::begin(kOnline), std::end(kOnline), policy) == std::end(kOnline))
        return std::nullopt;
      // No early return, since an unknown name further on must still void the list.
      offline = false;
    }
    if (comma == std::string::npos) return offline;
    start = comma + 1;
  }
}

CacheSettings CacheSettings::fromEnv(const EnvMap& env, std::ostream& warnings) {
  CacheSettings s;
  s.location = defaultCacheLocation(env);
  s.archiveLocation = defaultArchiveLocation(env);
  if (const std::string* ttl = env.findNonEmpty("COURSIER_TTL")) {
    // Takes off only the outer layer, so "Inf" stores an empty ttl.
    if (auto parsed = parseTtl(*ttl)) s.ttl = *parsed;
  }
  if (const std::string* mode = env.findNonEmpty("COURSIER_MODE")) {
    // Tests whether the mode was understood, not its answer: an online mode gives an optional
    // holding false and still lands here.
    if (auto offline = parseMode(*mode)) {
      s.offline = *offline;
    } else if (mode->find_first_not_of(',') == std::string::npos) {
      warnings << "Warning: no mode found in COURSIER_MODE environment variable, ignoring it.\n";
    } else {
      warnings << "Warning: unrecognized mode in COURSIER_MODE environment variable, ignoring "
                  "it.\n";
    }
  }
  s.credentials = Credentials::fromEnv(env);
  return s;
}

}  // namespace vorn::resolver
