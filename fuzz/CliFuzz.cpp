// The command-line reader on an argument list cut from the input at NUL bytes. Its contract
// is that it never throws, whatever the arguments; reading the same list twice gives the same
// record.
#include "FuzzSupport.hpp"
#include "launcher/VornCliConfig.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace vorn;
  std::vector<std::string> args;
  if (size > 0) args = fuzz::split(fuzz::text(data, size), '\0');
  std::optional<Result<VornCliConfig>> first;
  try {
    first.emplace(VornCliConfig::parse(args));
  } catch (const std::exception& e) {
    fuzz::finding(std::string("VornCliConfig::parse threw: ") + e.what());
  }
  auto second = VornCliConfig::parse(args);
  if (first->isSuccess() != second.isSuccess()) fuzz::finding("two reads disagree");
  if (first->isSuccess()) {
    const VornCliConfig& config = first->get();
    if (!(config == second.get())) fuzz::finding("two reads give different records");
    (void)config.noDaemonEnabled();
  }
  return 0;
}
