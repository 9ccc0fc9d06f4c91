#pragma once

#include <atomic>
#include <cstdint>

#include "rutil/Timer.hxx"

namespace resip::test {

// While it lives, rutil's Timer reads this clock, which moves only when the
// test moves it. One at a time, made and ended while no stack thread runs.
class VirtualClock {
 public:
  VirtualClock() {
    sNowMs = kStartMs;
    Timer::setSource(&readMicroSec);
  }
  ~VirtualClock() { Timer::setSource(nullptr); }
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  // Milliseconds since the clock was made.
  uint64_t elapsedMs() const { return sNowMs - kStartMs; }
  void advance(uint64_t ms) { sNowMs += ms; }

 private:
  // Far from 0, which the stack takes as "not set" in places.
  static constexpr uint64_t kStartMs = 1000000000;
  static uint64_t readMicroSec() { return sNowMs * 1000; }
  static inline std::atomic<uint64_t> sNowMs{0};
};

}  // namespace resip::test
