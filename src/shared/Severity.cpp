/*
 * Gives each severity its name; a value outside the enumerators reads as "Info".
 */
#include "shared/Severity.hpp"

namespace vorn {

std::string toString(Severity s) {
  switch (s) {
    case Severity::Error:
      return "Error";
    case Severity::Warn:
      return "Warn";
    case Severity::Info:
      return "Info";
  }
  return "Info";
}

}  // namespace vorn
