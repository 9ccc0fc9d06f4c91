#include "rutil/Timer.hxx"

#include <time.h>

namespace resip {

uint64_t Timer::getTimeMicroSec() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000ULL +
         static_cast<uint64_t>(now.tv_nsec) / 1000U;
}

uint64_t Timer::getTimeMs() {
  return getTimeMicroSec() / 1000U;
}

uint64_t Timer::getTimeSecs() {
  return getTimeMicroSec() / 1000000U;
}

}  // namespace resip
