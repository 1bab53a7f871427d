#include "provision/VornProcessLauncherProjectSettings.hpp"

#include <filesystem>

#include "launcher/BuildHeader.hpp"
#include "launcher/Interpolation.hpp"
#include "provision/ClientUtil.hpp"
#include "provision/VornProcessLauncher.hpp"

namespace vorn::VornProcessLauncher {

namespace {

bool exists(const AbsolutePath& p) {
  std::error_code ec;
  return std::filesystem::exists(p.path(), ec);
}

}  // namespace

const std::vector<std::string>& ProjectSettings::values(const std::string& key) {
  if (auto it = values_.find(key); it != values_.end()) return it->second;
  return values_.emplace(key, lookUp(key)).first->second;
}

std::vector<std::string> ProjectSettings::lookUp(const std::string& key) {
  if (!interpolationEnv_) {
    interpolationEnv_ = internal::Util::envForInterpolation(workspace_, processEnv_);
  }
  const EnvMap& env = *interpolationEnv_;
  const AbsolutePath dotFile = workspace_ / ("." + key);
  if (exists(dotFile)) return ClientUtil::readOptsFileLines(dotFile, env);
  const AbsolutePath configFile = workspace_ / ".config" / key;
  if (exists(configFile)) return ClientUtil::readOptsFileLines(configFile, env);
  const std::optional<std::string>& header = headerText();
  if (!header) return {};
  return parseConfigFromHeader(*header, key, env);
}

const std::optional<std::string>& ProjectSettings::headerText() {
  if (!header_) {
    std::optional<std::string> text;
    for (const std::string& name : constants::Util::kRootBuildFileNames) {
      const AbsolutePath buildFile = workspace_ / name;
      if (!exists(buildFile)) continue;
      text = constants::Util::readBuildHeader(buildFile.path(), buildFile.fileName(), false);
      break;
    }
    header_ = std::move(text);
  }
  return *header_;
}

}  // namespace vorn::VornProcessLauncher
