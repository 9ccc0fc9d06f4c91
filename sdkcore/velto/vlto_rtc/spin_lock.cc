/*
 * Spins on an atomic flag, sleeping for zero time between attempts.
 */
#include "velto/vlto_rtc/spin_lock.h"

#include <ctime>

namespace vlto_rtc {

void SpinLock::lock() {
  int expected = 0;
  while (!locked_.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
    // A failed exchange stores the value it saw in `expected`; left at 1, the next attempt would
    // match a taken lock.
    expected = 0;
    const timespec yield = {0, 0};
    nanosleep(&yield, nullptr);
  }
}

void SpinLock::unlock() {
  locked_.store(0, std::memory_order_release);
}

}  // namespace vlto_rtc
