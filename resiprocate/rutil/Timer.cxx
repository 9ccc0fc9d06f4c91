/*
 * Reads CLOCK_MONOTONIC, or a replacement source when one is set; the coarser readings divide the
 * microsecond one, so they follow the same source and round down.
 */
#include "rutil/Timer.hxx"

#include <time.h>

#include <atomic>

namespace resip {

namespace {

std::atomic<Timer::Source> gSource{nullptr};

uint64_t monotonicMicroSec() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000ULL +
         static_cast<uint64_t>(now.tv_nsec) / 1000U;
}

}  // namespace

uint64_t Timer::getTimeMicroSec() {
  // Loaded once, so the pointer tested is the pointer called.
  const Source source = gSource.load(std::memory_order_relaxed);
  return source != nullptr ? source() : monotonicMicroSec();
}

uint64_t Timer::getTimeMs() {
  return getTimeMicroSec() / 1000U;
}

uint64_t Timer::getTimeSecs() {
  return getTimeMicroSec() / 1000000U;
}

void Timer::setSource(Source source) {
  gSource.store(source, std::memory_order_relaxed);
}

}  // namespace resip
