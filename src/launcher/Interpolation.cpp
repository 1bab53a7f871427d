#include "launcher/Interpolation.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "launcher/BuildInfo.hpp"
#include "platform/ProcessEnvironment.hpp"
#include "shared/Error.hpp"
#include "shared/FileUri.hpp"

namespace vorn::constants::Util {

namespace {

bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

// Length of the group "($|[A-Z_][A-Z0-9_]*)" at `at`, or 0 when it does not match.
std::size_t groupLength(std::string_view text, std::size_t at) {
  // A dollar sign at the very end of the text makes `at` equal to the size, which counts as no
  // match. For "FOO_1-x" the length is 5.
  if (at >= text.size()) return 0;
  if (text[at] == '$') return 1;
  if (!isNameStart(text[at])) return 0;
  std::size_t end = at + 1;
  while (end < text.size() && isNameChar(text[end])) ++end;
  return end - at;
}

}  // namespace

std::string interpolateEnvVars(std::string_view text, const EnvMap& env) {
  return interpolateEnvVars(text, env, [](const std::string& name) -> std::string {
    throw InvalidArgument("Cannot interpolate missing env var '" + name + "'");
  });
}

std::string interpolateEnvVars(std::string_view text, const EnvMap& env,
                               const MissingEnvVarHandler& onMissing) {
  std::string out;
  out.reserve(text.size());
  // End of the input already written out. In "a$X b" the match at 1 first copies "a", then
  // `copied` becomes 3 and the tail " b" follows after the loop.
  std::size_t copied = 0;
  std::size_t at = text.find('$');
  while (at != std::string_view::npos) {
    // The braced form "${group}" is tried first, then the bare "$group".
    std::size_t nameStart = 0, nameLength = 0, matchEnd = 0;
    if (at + 1 < text.size() && text[at + 1] == '{') {
      std::size_t n = groupLength(text, at + 2);
      // Without the closing brace this form fails, and so does the bare one, as "{" cannot start a
      // name: "${FOO" stays as written.
      if (n > 0 && at + 2 + n < text.size() && text[at + 2 + n] == '}') {
        nameStart = at + 2;
        nameLength = n;
        matchEnd = at + 3 + n;
      }
    }
    if (nameLength == 0) {
      if (std::size_t n = groupLength(text, at + 1); n > 0) {
        nameStart = at + 1;
        nameLength = n;
        matchEnd = at + 1 + n;
      }
    }
    if (nameLength == 0) {
      // `copied` is left alone, so the unmatched dollar sign goes out with the next literal
      // stretch.
      at = text.find('$', at + 1);
      continue;
    }
    out.append(text.substr(copied, at - copied));
    std::string name(text.substr(nameStart, nameLength));
    if (name == "$") {
      out += '$';
    } else if (const std::string* value = env.find(name)) {
      out += *value;
    } else {
      out += onMissing(name);
    }
    copied = matchEnd;
    // Resuming behind the match keeps an escaped dollar from starting a reference: "$$FOO" becomes
    // "$FOO".
    at = text.find('$', matchEnd);
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace vorn::constants::Util

namespace vorn::internal::Util {

std::string fileUri(const AbsolutePath& path) {
  return FileUri::encode(path.path(), FileUri::DirectorySlash::ForDirectory);
}

EnvMap envForInterpolation(const AbsolutePath& workspace) {
  return envForInterpolation(workspace, platform::readProcessEnvironment());
}

EnvMap envForInterpolation(const AbsolutePath& workspace, const EnvMap& processEnv) {
  // Reading the record may load it for the first time, so a failed load of the build information
  // is thrown from here.
  return envForInterpolation(workspace, processEnv, BuildInfo::record());
}

EnvMap envForInterpolation(const AbsolutePath& workspace, const EnvMap& processEnv,
                           const BuildInfo::Record& buildInfo) {
  EnvMap env = processEnv;
  env.set("PWD", workspace.string());
  env.set("PWD_URI", fileUri(workspace));
  env.set("WORKSPACE", workspace.string());
  // An absent build value still overrides: a reference then reports the variable as missing
  // instead of taking an unrelated process value of the same name.
  auto put = [&env](const char* name, const std::optional<std::string>& value) {
    if (value) {
      env.set(name, *value);
    } else {
      env.erase(name);
    }
  };
  put("VORN_VERSION", buildInfo.vornVersion);
  put("VORN_BIN_PLATFORM", buildInfo.vornBinPlatform);
  return env;
}

}  // namespace vorn::internal::Util
