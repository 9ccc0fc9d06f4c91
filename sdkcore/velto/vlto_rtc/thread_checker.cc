/*
 * Binds a checker to the first thread that asks and compares later callers with it, through one
 * atomic word instead of a lock.
 */
#include "velto/vlto_rtc/thread_checker.h"

namespace vlto_rtc {

static_assert(std::atomic<pthread_t>::is_always_lock_free, "the binding is one atomic word");

bool ThreadChecker::isCurrent() const {
  const pthread_t self = pthread_self();
  pthread_t bound = 0;
  // A failed exchange loads the bound thread into `bound`, even when another thread has just won
  // the race.
  if (thread_.compare_exchange_strong(bound, self)) {
    return true;
  }
  return pthread_equal(bound, self) != 0;
}

bool ThreadChecker::isBoundToCurrent() const {
  return pthread_equal(thread_.load(), pthread_self()) != 0;
}

void ThreadChecker::detach() {
  thread_.store(0);
}

}  // namespace vlto_rtc
