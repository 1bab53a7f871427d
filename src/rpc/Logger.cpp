/*
 * Keeps a single sink whose methods do nothing, built on the first discard() call and shared by
 * later callers through the same pointer.
 */
#include "rpc/Logger.hpp"

namespace vorn::Logger {

namespace {
class Discard final : public Actions {
 public:
  void error(std::string_view) override {}
  void warn(std::string_view) override {}
  void info(std::string_view) override {}
  void debug(std::string_view) override {}
  void ticker(std::string_view) override {}
};
}  // namespace

std::shared_ptr<Actions> discard() {
  static const auto sink = std::make_shared<Discard>();
  return sink;
}

}  // namespace vorn::Logger
