#pragma once

#include <cstdint>

namespace resip {

// Readings of the monotonic clock (CLOCK_MONOTONIC): for time-outs, retransmit
// schedules and intervals. Unaffected by changes of the wall clock; the origin
// is arbitrary, so only differences are meaningful. See ResipClock for the
// wall clock. Any thread may call these.
class Timer {
 public:
  // A clock that readings may come from instead: microseconds on a monotonic
  // scale.
  using Source = uint64_t (*)();

  static uint64_t getTimeMicroSec();
  static uint64_t getTimeMs();
  static uint64_t getTimeSecs();
  // A time in milliseconds that no getTimeMs reading will reach: "never".
  static uint64_t getForever() { return UINT64_MAX; }

  // Tests put the time under their control: readings come from source until
  // it is set back to null (the monotonic clock). Set it only while no
  // thread that reads the clock runs, so that no loop sees time go back.
  static void setSource(Source source);
};

}  // namespace resip
