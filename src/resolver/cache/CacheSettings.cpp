#include "resolver/cache/CacheSettings.hpp"

#include <cctype>

namespace vorn::resolver {
namespace {

const std::string* nonEmpty(const EnvMap& env, std::string_view name) {
  const std::string* v = env.find(name);
  return v && !v->empty() ? v : nullptr;
}

// The folder holding "v1" and "arc" when neither is named explicitly.
std::filesystem::path baseDirectory(const EnvMap& env) {
  const std::string* home = env.find("HOME");
#ifdef __APPLE__
  // Where coursier-based tools keep it on macOS, so that their cache is shared there too.
  return std::filesystem::path(home ? *home : "") / "Library" / "Caches" / "Coursier";
#else
  if (const std::string* x = nonEmpty(env, "XDG_CACHE_HOME")) {
    return std::filesystem::path(*x) / "coursier";
  }
  return std::filesystem::path(home ? *home : "") / ".cache" / "coursier";
#endif
}

}  // namespace

std::optional<std::optional<std::chrono::milliseconds>> parseTtl(const std::string& raw) {
  std::string text;
  for (char c : raw)
    if (!std::isspace(static_cast<unsigned char>(c))) text += c;
  if (text == "Inf" || text == "inf" || text == "PlusInf" || text == "+Inf") {
    return std::optional<std::chrono::milliseconds>{};
  }
  std::size_t digits = 0;
  while (digits < text.size() &&
         (std::isdigit(static_cast<unsigned char>(text[digits])) || text[digits] == '.')) {
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  double amount = 0;
  try {
    amount = std::stod(text.substr(0, digits));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::string unit = text.substr(digits);
  for (char& c : unit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  double factor = 0;
  if (unit.empty() || unit == "s" || unit == "sec" || unit == "secs" || unit == "second" ||
      unit == "seconds") {
    factor = 1000;
  } else if (unit == "ms" || unit == "milli" || unit == "millis" || unit == "millisecond" ||
             unit == "milliseconds") {
    factor = 1;
  } else if (unit == "m" || unit == "min" || unit == "mins" || unit == "minute" ||
             unit == "minutes") {
    factor = 60'000;
  } else if (unit == "h" || unit == "hour" || unit == "hours") {
    factor = 3'600'000;
  } else if (unit == "d" || unit == "day" || unit == "days") {
    factor = 86'400'000;
  } else {
    return std::nullopt;
  }
  return std::optional<std::chrono::milliseconds>(
      std::chrono::milliseconds(static_cast<int64_t>(amount * factor)));
}

std::filesystem::path defaultCacheLocation(const EnvMap& env) {
  if (const std::string* c = nonEmpty(env, "COURSIER_CACHE")) return *c;
  return baseDirectory(env) / "v1";
}

std::filesystem::path defaultArchiveLocation(const EnvMap& env) {
  if (const std::string* c = nonEmpty(env, "COURSIER_ARCHIVE_CACHE")) return *c;
  return baseDirectory(env) / "arc";
}

CacheSettings CacheSettings::fromEnv(const EnvMap& env) {
  CacheSettings s;
  s.location = defaultCacheLocation(env);
  s.archiveLocation = defaultArchiveLocation(env);
  if (const std::string* ttl = nonEmpty(env, "COURSIER_TTL")) {
    if (auto parsed = parseTtl(*ttl)) s.ttl = *parsed;
  }
  if (const std::string* mode = env.find("COURSIER_MODE")) s.offline = *mode == "offline";
  s.credentials = Credentials::fromEnv(env);
  return s;
}

}  // namespace vorn::resolver
