// The project's per-key settings as one run reads them: each key's values from the workspace's
// option file or from the build header, the header read and parsed once, the interpolation
// environment built once and each key looked up once.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shared/AbsolutePath.hpp"
#include "shared/EnvMap.hpp"

namespace vorn::VornProcessLauncher {

// One run's view; the files are not read again, so a later change is not seen. Not for use
// from several threads. `processEnv` must outlive it.
class ProjectSettings {
 public:
  ProjectSettings(AbsolutePath workspace, const EnvMap& processEnv)
      : workspace_(std::move(workspace)), processEnv_(processEnv) {}
  ProjectSettings(const ProjectSettings&) = delete;
  ProjectSettings& operator=(const ProjectSettings&) = delete;

  // The values of `key` from the first source that exists: the workspace's file "." + key, its
  // ".config/" + key, else the header of build.vorn.yaml or build.vorn (none when neither
  // exists), interpolated with the workspace's interpolation environment. Throws on an
  // unreadable file, a malformed header (VornException) or a missing variable; a failed
  // lookup is tried again on the next call.
  const std::vector<std::string>& values(const std::string& key);

  const AbsolutePath& workspace() const { return workspace_; }
  const EnvMap& processEnv() const { return processEnv_; }

 private:
  std::vector<std::string> lookUp(const std::string& key);
  const std::optional<std::string>& headerText();

  AbsolutePath workspace_;
  const EnvMap& processEnv_;
  std::optional<EnvMap> interpolationEnv_;
  // The root build file's header; the inner nullopt when the workspace has none.
  std::optional<std::optional<std::string>> header_;
  std::map<std::string, std::vector<std::string>, std::less<>> values_;
};

}  // namespace vorn::VornProcessLauncher
