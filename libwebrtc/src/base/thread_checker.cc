/*
 * Binds a checker to the first thread that asks and compares later callers with it.
 */
#include "base/thread_checker.h"

#include <cstdio>
#include <cstdlib>

namespace libwebrtc {

static_assert(std::atomic<pthread_t>::is_always_lock_free, "the binding is one atomic word");

bool ThreadChecker::isCurrent() const {
  const pthread_t self = pthread_self();
  pthread_t bound = 0;
  // When already bound, the failed exchange loads the owner's id into `bound`, which the
  // comparison below uses.
  if (thread_.compare_exchange_strong(bound, self)) {
    return true;
  }
  return pthread_equal(bound, self) != 0;
}

namespace internal {

void checkRunOn(const ThreadChecker& checker, const char* name) {
  if (!checker.isCurrent()) {
    std::fprintf(stderr, "libwebrtc: called off the thread that owns %s\n", name);
    std::abort();
  }
}

}  // namespace internal
}  // namespace libwebrtc
