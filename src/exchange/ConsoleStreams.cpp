#include "exchange/ConsoleStreams.hpp"

namespace vorn::ConsoleStreams {

ConsoleForwarder& out() {
  static ConsoleForwarder forwarder(1);
  return forwarder;
}

ConsoleForwarder& err() {
  static ConsoleForwarder forwarder(2);
  return forwarder;
}

void flush() noexcept {
  out().flush();
  err().flush();
}

}  // namespace vorn::ConsoleStreams
