// Environment references in configuration values. Beyond not crashing: a missing name is the
// only failure, a handler that supplies every missing name removes it, and a text whose every
// dollar sign is doubled comes back exactly as it was.
#include <string>

#include "FuzzSupport.hpp"
#include "launcher/Interpolation.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace vorn;
  using constants::Util::interpolateEnvVars;
  const std::string input = fuzz::text(data, size);
  // Values holding references of their own: inserted text is never searched again.
  const EnvMap env{{"A", "alpha"}, {"B_1", "$A${A}$$"}, {"EMPTY", ""}, {"_", "${"}};

  fuzz::expectErrorFamily("interpolateEnvVars", [&] { (void)interpolateEnvVars(input, env); });

  std::string supplied;
  try {
    supplied =
        interpolateEnvVars(input, env, [](const std::string& name) { return "<" + name + ">"; });
  } catch (const std::exception& e) {
    fuzz::finding(std::string("interpolation with a handler threw: ") + e.what());
  }

  std::string escaped;
  for (char c : input) {
    if (c == '$') escaped += '$';
    escaped += c;
  }
  std::string back;
  if (!fuzz::expectErrorFamily("interpolateEnvVars(escaped)",
                               [&] { back = interpolateEnvVars(escaped, env); }))
    fuzz::finding("a text of escaped dollar signs refers to a variable");
  if (back != input) fuzz::finding("escaped dollar signs do not give the text back");
  return 0;
}
