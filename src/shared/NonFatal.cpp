/*
 * Classifies a captured error by rethrowing it; the bad_alloc handler must precede that of its
 * base, std::exception.
 */
#include "shared/NonFatal.hpp"

namespace vorn::NonFatal {

bool isNonFatal(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::exception&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace vorn::NonFatal
