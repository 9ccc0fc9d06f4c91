/*
 * Wraps a recursive pthread mutex whose attribute object is needed only during construction.
 */
#include "velto/vlto_rtc/recursive_lock.h"

namespace vlto_rtc {

RecursiveLock::RecursiveLock() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex_, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

RecursiveLock::~RecursiveLock() {
  pthread_mutex_destroy(&mutex_);
}

void RecursiveLock::enter() {
  pthread_mutex_lock(&mutex_);
}

// Never blocks: false means the lock was not taken. A nested success by the owner needs its own
// leave.
bool RecursiveLock::tryEnter() {
  return pthread_mutex_trylock(&mutex_) == 0;
}

void RecursiveLock::leave() {
  pthread_mutex_unlock(&mutex_);
}

}  // namespace vlto_rtc
