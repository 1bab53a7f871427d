/*
 * Picks the system properties the runtime does not own out of a snapshot, and turns an option file
 * into values by dropping blank and comment lines and interpolating the rest.
 */
#include "provision/ClientUtil.hpp"

#include <array>
#include <filesystem>
#include <string_view>

#include "launcher/Interpolation.hpp"
#include "launcher/TextFile.hpp"
#include "platform/SystemProperties.hpp"

namespace vorn::ClientUtil {

namespace {

bool isRuntimeOwned(std::string_view name) {
  static const std::array<std::string_view, 9> kRuntimeSegments = {
      "user", "jdk", "file", "java", "os", "sun", "native", "line", "path"};
  // The first segment must match whole: "java.io.tmpdir" counts as runtime-owned, "javax.net" does
  // not. A name without a dot is its own segment, since find then gives npos.
  const std::string_view first = name.substr(0, name.find('.'));
  for (std::string_view s : kRuntimeSegments) {
    if (first == s) return true;
  }
  return false;
}

// Trimmed of characters 0 to 32 at both ends, as option files have always been read.
std::string_view trimmed(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

}  // namespace

std::map<std::string, std::string> getUserSetProperties() {
  std::map<std::string, std::string> out;
  for (auto& [name, value] : SystemProperties::snapshot()) {
    if (!isRuntimeOwned(name)) out[name] = value;
  }
  return out;
}

std::vector<std::string> readOptsFileLines(const AbsolutePath& path, const EnvMap& env) {
  std::error_code ec;
  if (!std::filesystem::exists(path.path(), ec)) return {};
  std::vector<std::string> values;
  for (const std::string& line : TextFile::splitLines(TextFile::readUtf8(path.path()))) {
    const std::string_view t = trimmed(line);
    // This test comes before interpolation, so a variable mentioned in a comment line is not
    // looked up and cannot make the read fail.
    if (t.empty() || t.front() == '#') continue;
    values.push_back(constants::Util::interpolateEnvVars(line, env));
  }
  return values;
}

}  // namespace vorn::ClientUtil
