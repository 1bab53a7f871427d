#include "records/Initialize.hpp"

#include "shared/RecordText.hpp"

namespace vorn {

std::string Initialize::toString() const {
  return RecordText::fields("Initialize", interactive, clientPid, clientVornVersion,
                            clientJavaVersion, clientJvmOpts, args, env, userSpecifiedProperties,
                            vornRepositories);
}

const json::Codec<Initialize>& Initialize::codec() {
  using Properties = std::vector<std::pair<std::string, std::string>>;
  static const auto c = json::record<Initialize>(
      json::field("interactive", &Initialize::interactive),
      json::field("clientPid", &Initialize::clientPid),
      json::field("clientVornVersion", &Initialize::clientVornVersion),
      json::field("clientJavaVersion", &Initialize::clientJavaVersion),
      json::field("clientJvmOpts", &Initialize::clientJvmOpts),
      json::field("args", &Initialize::args),
      json::field("env", &Initialize::env, json::map<EnvMap>(json::text())),
      json::field("userSpecifiedProperties", &Initialize::userSpecifiedProperties,
                  json::map<Properties>(json::text())),
      json::field("vornRepositories", &Initialize::vornRepositories));
  return c;
}

}  // namespace vorn
