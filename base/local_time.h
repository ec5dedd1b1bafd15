// The local calendar: the one place that turns a time value into local calendar fields (the
// process's time zone, daylight saving included).
#pragma once

#include <ctime>

namespace marvolen {

// The local calendar fields of `t`.
std::tm LocalTimeOf(std::time_t t);
// The local calendar fields of the current time.
std::tm LocalTimeNow();

}  // namespace marvolen
