/*
 * Gives a process description its text form and its JSON codec, whose defaults for the three
 * optional members match those of the struct.
 */
#include "records/LauncherSubprocessConfig.hpp"

#include "shared/RecordText.hpp"

namespace vorn::LauncherSubprocess {

std::string Config::toString() const {
  return RecordText::fields("Config", cmd, env, cwd, timeoutMillis, mergeErrIntoOut, propagateEnv);
}

}  // namespace vorn::LauncherSubprocess

namespace vorn::DaemonRpc {

const json::Codec<LauncherSubprocess::Config>& configCodec() {
  using LauncherSubprocess::Config;
  // Built on the first call and shared by reference from then on; C++ makes the first
  // initialization of a local static thread-safe.
  static const auto c = json::record<Config>(
      json::field("cmd", &Config::cmd),
      json::field("env", &Config::env, json::map<EnvMap>(json::text())),
      json::field("cwd", &Config::cwd),
      json::field("timeoutMillis", &Config::timeoutMillis).withDefault(-1),
      json::field("mergeErrIntoOut", &Config::mergeErrIntoOut).withDefault(false),
      json::field("propagateEnv", &Config::propagateEnv).withDefault(true));
  return c;
}

}  // namespace vorn::DaemonRpc
