#include "platform/Machine.hpp"

#include <sys/utsname.h>

namespace vorn::platform {

const MachineName& machineName() {
  static const MachineName name = [] {
    struct utsname u {};
    if (::uname(&u) != 0) return MachineName{};
    return MachineName{u.sysname, u.machine};
  }();
  return name;
}

}  // namespace vorn::platform
