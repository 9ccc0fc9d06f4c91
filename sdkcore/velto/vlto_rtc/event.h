#ifndef VELTO_VLTO_RTC_EVENT_H_
#define VELTO_VLTO_RTC_EVENT_H_

#include <pthread.h>

namespace vlto_rtc {

// A signalled flag threads can wait on. With automatic reset each successful
// wait consumes the signal, so one Set releases one waiter; with manual reset
// every wait succeeds until Reset. Timed waits run on the monotonic clock, so
// a step of the wall clock neither stretches nor cuts them. Thread-safe.
class Event {
 public:
  static constexpr int kForever = -1;

  Event(bool manualReset, bool initiallySignaled);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // True when the event was signalled within `milliseconds` (kForever: no limit).
  bool Wait(int milliseconds);

 private:
  pthread_mutex_t event_mutex_;
  pthread_cond_t event_cond_;
  const bool isManualReset_;
  bool eventStatus_;
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_EVENT_H_
