/*
 * Splits a JVM id into distribution and version, with a default distribution for ids that start
 * with a digit.
 */
#include "resolver/jvm/JvmId.hpp"

#include <cctype>

#include "shared/Error.hpp"

namespace vorn::resolver {

JvmId JvmId::parse(const std::string& id) {
  auto malformed = [&] { return RuntimeError("Malformed JVM id '" + id + "'"); };
  auto sep = id.find('@');
  // An "@" anywhere wins over an earlier ":", so "a:b@1" gives the distribution "a:b".
  if (sep == std::string::npos) sep = id.find(':');
  if (sep != std::string::npos) {
    JvmId parsed{id.substr(0, sep), id.substr(sep + 1)};
    if (parsed.distribution.empty() || parsed.version.empty()) throw malformed();
    return parsed;
  }
  if (id.empty()) throw malformed();
  if (std::isdigit(static_cast<unsigned char>(id.front()))) return {kDefaultJvmDistribution, id};
  return {id, ""};
}

}  // namespace vorn::resolver
