// The log sink handed to the RPC client: the peer's log records by kind and the client's own
// diagnostic lines.
#pragma once

#include <memory>
#include <string_view>

namespace vorn::Logger {

class Actions {
 public:
  virtual ~Actions() = default;
  virtual void error(std::string_view s) = 0;
  virtual void warn(std::string_view s) = 0;
  virtual void info(std::string_view s) = 0;
  virtual void debug(std::string_view s) = 0;
  virtual void ticker(std::string_view s) = 0;
};

// A sink that drops everything (the launcher's).
std::shared_ptr<Actions> discard();

}  // namespace vorn::Logger
