#ifndef VELTO_VLTO_RTC_THREAD_BODY_H_
#define VELTO_VLTO_RTC_THREAD_BODY_H_

namespace vlto_rtc {

class Thread;

// Replaces the message loop of a started Thread; runs on its pthread.
class ThreadBody {
 public:
  virtual ~ThreadBody() = default;
  virtual void Run(Thread* thread) = 0;
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_THREAD_BODY_H_
