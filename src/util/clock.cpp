/*
 * Puts the calling thread to sleep until a steady-clock time.
 */
#include "util/clock.h"

#include <thread>

namespace util {

void SteadyClock::sleepUntil(time_point when) {
  std::this_thread::sleep_until(when);
}

}  // namespace util
