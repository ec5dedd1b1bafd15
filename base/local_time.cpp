/*
 * Breaks a time value into local calendar fields with localtime_r, which fills the caller's own
 * struct.
 */
#include "base/local_time.h"

namespace marvolen {

std::tm LocalTimeOf(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

std::tm LocalTimeNow() { return LocalTimeOf(std::time(nullptr)); }

}  // namespace marvolen
