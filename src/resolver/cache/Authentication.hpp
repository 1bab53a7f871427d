// A user name and password for one repository or host. The password never appears in any text
// form, log line or cache path; only the user name may enter a cache path.
#pragma once

#include <string>

namespace vorn::resolver {

struct Authentication {
  std::string user;
  std::string password;
  // Only a user was given ("https://alice@host/"): the configured credentials of that user
  // and host supply the password.
  bool userOnly = false;

  bool operator==(const Authentication&) const = default;
  // "Authentication(user, ****)": the password is masked.
  std::string toString() const { return "Authentication(" + user + ", ****)"; }
};

}  // namespace vorn::resolver
