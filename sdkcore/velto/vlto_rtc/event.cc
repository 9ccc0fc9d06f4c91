/*
 * Guards one flag with a mutex and a condition variable. Set raises it and wakes every waiter, and
 * each rechecks it under the mutex, so with automatic reset the first one through lowers it and
 * the rest go on waiting.
 */
#include "velto/vlto_rtc/event.h"

#include <ctime>

#include "velto/vlto_rtc/checks.h"

namespace vlto_rtc {
namespace {

timespec monotonicDeadline(int milliseconds) {
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  // 1500 ms from 10 s 700000000 ns gives 11 s 1200000000 ns, which the carry turns into 12 s
  // 200000000 ns. The timed wait rejects a nanosecond field of a full second or more.
  deadline.tv_sec += milliseconds / 1000;
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000;
  if (deadline.tv_nsec >= 1000000000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000;
  }
  return deadline;
}

}  // namespace

Event::Event(bool manualReset, bool initiallySignaled)
    : isManualReset_(manualReset), eventStatus_(initiallySignaled) {
  VLTO_CHECK(pthread_mutex_init(&event_mutex_, NULL) == 0);
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  // Must match the clock read by monotonicDeadline, since condition variables use the wall clock
  // by default.
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  VLTO_CHECK(pthread_cond_init(&event_cond_, &attributes) == 0);
  pthread_condattr_destroy(&attributes);
}

Event::~Event() {
  pthread_mutex_destroy(&event_mutex_);
  pthread_cond_destroy(&event_cond_);
}

void Event::Set() {
  pthread_mutex_lock(&event_mutex_);
  eventStatus_ = true;
  pthread_cond_broadcast(&event_cond_);
  pthread_mutex_unlock(&event_mutex_);
}

void Event::Reset() {
  pthread_mutex_lock(&event_mutex_);
  eventStatus_ = false;
  pthread_mutex_unlock(&event_mutex_);
}

bool Event::Wait(int milliseconds) {
  int error = 0;
  pthread_mutex_lock(&event_mutex_);
  if (milliseconds == kForever) {
    while (!eventStatus_ && error == 0) {
      error = pthread_cond_wait(&event_cond_, &event_mutex_);
    }
  } else {
    const timespec deadline = monotonicDeadline(milliseconds);
    // If the flag is already up the loop is skipped, so a wait of 0 ms still succeeds.
    while (!eventStatus_ && error == 0) {
      error = pthread_cond_timedwait(&event_cond_, &event_mutex_, &deadline);
    }
  }
  const bool signalled = error == 0 && eventStatus_;
  if (signalled && !isManualReset_) {
    eventStatus_ = false;
  }
  pthread_mutex_unlock(&event_mutex_);
  return signalled;
}

}  // namespace vlto_rtc
