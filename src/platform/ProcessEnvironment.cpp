/*
 * Builds an EnvMap from environ, anew on each read or once for the shared copy.
 */
#include "platform/ProcessEnvironment.hpp"

extern char** environ;

namespace vorn::platform {

EnvMap readProcessEnvironment() { return EnvMap::fromEntries(environ); }

const EnvMap& processEnvironment() {
  static const EnvMap env = readProcessEnvironment();
  return env;
}

}  // namespace vorn::platform
