/*
 * Words the missing-keys error once, outside the templates that makeRecord instantiates.
 */
#include "shared/json/Record.hpp"

namespace vorn::json::detail {

void failMissingKeys(const JsonPath& path, const std::string& names) {
  fail(path, "missing keys in dictionary: " + names);
}

}  // namespace vorn::json::detail
