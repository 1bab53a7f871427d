/*
 * Reads a workspace's settings by key and derives from them the daemon's Java options and the
 * major version of its runtime. The overloads hand over in steps: one without a process
 * environment fills it in, one given a workspace builds a ProjectSettings for that single call,
 * and one given a ProjectSettings works on the caller's. Two environments stay apart throughout:
 * `processEnv` goes into the settings, while `env` supplies JAVA_OPTS and JDK_JAVA_OPTIONS.
 */
#include "provision/VornProcessLauncher.hpp"

#include <filesystem>

#include "launcher/BuildInfo.hpp"
#include "launcher/HeaderValues.hpp"
#include "launcher/Interpolation.hpp"
#include "platform/ProcessEnvironment.hpp"
#include "provision/ClientUtil.hpp"
#include "provision/VornProcessLauncherProjectSettings.hpp"
#include "resolver/jvm/JavaHome.hpp"
#include "shared/DecimalText.hpp"
#include "shared/OneOrMore.hpp"
#include "shared/ParseArgs.hpp"
#include "shared/Text.hpp"

namespace vorn::VornProcessLauncher {

namespace {

// An unset variable is parsed as empty text, so callers need no case of their own for it.
std::vector<std::string> shellWords(const EnvMap& env, const char* name) {
  const std::string* v = env.find(name);
  return ParseArgs::parseShellArgs(v ? *v : "");
}

}  // namespace

std::vector<std::string> loadVornConfig(const std::string& key, const AbsolutePath& workspace) {
  return loadVornConfig(key, workspace, platform::processEnvironment());
}

std::vector<std::string> loadVornConfig(const std::string& key, const AbsolutePath& workspace,
                                        const EnvMap& processEnv) {
  return ProjectSettings(workspace, processEnv).values(key);
}

std::vector<std::string> parseConfigFromHeader(const std::string& header, const std::string& key,
                                               const EnvMap& env) {
  // A key written without a value ("vorn-opts:") is null in the header; it means no values,
  // not one empty argument.
  using Texts = std::optional<OneOrMore<std::string>>;
  const Texts values = internal::Util::parseBuildHeaderValue<Texts>(
      header, key, OneOrMore<std::string>{},
      json::optional(OneOrMore<std::string>::rw(json::text())));
  std::vector<std::string> out;
  if (!values) return out;
  // Values are interpolated one by one and never split: a text that gains spaces from a variable
  // stays one element.
  for (const std::string& v : values->value) {
    out.push_back(constants::Util::interpolateEnvVars(v, env));
  }
  return out;
}

std::vector<std::string> computeJvmOpts(const AbsolutePath& workspace, const EnvMap& env) {
  return computeJvmOpts(workspace, env, platform::processEnvironment());
}

std::vector<std::string> computeJvmOpts(const AbsolutePath& workspace, const EnvMap& env,
                                        const EnvMap& processEnv) {
  ProjectSettings settings(workspace, processEnv);
  return computeJvmOpts(settings, env);
}

std::vector<std::string> computeJvmOpts(ProjectSettings& settings, const EnvMap& env) {
  // This is a copy, so the words appended below do not leak into the values that `settings` holds
  // for later callers.
  std::vector<std::string> opts = settings.values("vorn-jvm-opts");
  // The order decides the result: with `vorn-jvm-opts` of -Xmx1g and JAVA_OPTS "-Da=1 -Db=2", the
  // list is -Xmx1g, -Da=1, -Db=2, and the words of JDK_JAVA_OPTIONS come last.
  for (const char* name : {"JAVA_OPTS", "JDK_JAVA_OPTIONS"}) {
    for (std::string& word : shellWords(env, name)) opts.push_back(std::move(word));
  }
  return opts;
}

std::string jvmId(const AbsolutePath& workspace, const EnvMap& processEnv) {
  ProjectSettings settings(workspace, processEnv);
  return jvmId(settings);
}

std::string jvmId(ProjectSettings& settings) {
  const std::vector<std::string>& ids = settings.values("vorn-jvm-version");
  return ids.empty() ? BuildInfo::defaultJvmVersion() : ids.front();
}

std::optional<int32_t> resolvedJvmMajor(const AbsolutePath& workspace) {
  return resolvedJvmMajor(workspace, platform::processEnvironment());
}

std::optional<int32_t> resolvedJvmMajor(const AbsolutePath& workspace, const EnvMap& processEnv) {
  return jvmMajorOfId(jvmId(workspace, processEnv));
}

std::optional<int32_t> resolvedJvmMajor(ProjectSettings& settings) {
  return jvmMajorOfId(jvmId(settings));
}

std::optional<int32_t> jvmMajorOfId(const std::string& id) {
  if (id == resolver::JavaHome::kSystemJvmId) return std::nullopt;
  // The text after the last colon is the version, and its part before the first dot the major:
  // "zulu:17.0.9" gives "17.0.9", then "17". An id without a colon is one piece and is read as a
  // version itself.
  const std::vector<std::string> pieces = Text::splitDroppingTrailingEmpty(id, ':');
  if (pieces.empty()) return std::nullopt;
  const std::vector<std::string> parts = Text::splitDroppingTrailingEmpty(pieces.back(), '.');
  // A version of dots only ("zulu:.") has no first part: no major, rather than a crash.
  if (parts.empty()) return std::nullopt;
  return DecimalText::parseInt32(parts.front());
}

}  // namespace vorn::VornProcessLauncher
