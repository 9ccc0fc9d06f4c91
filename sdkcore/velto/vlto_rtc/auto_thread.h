#ifndef VELTO_VLTO_RTC_AUTO_THREAD_H_
#define VELTO_VLTO_RTC_AUTO_THREAD_H_

#include "velto/vlto_rtc/thread.h"

namespace vlto_rtc {

// Gives a pthread without a current Thread a temporary one for the length of
// a scope. Constructed and destroyed on that pthread.
class AutoThread : public Thread {
 public:
  AutoThread();
  ~AutoThread() override;
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_AUTO_THREAD_H_
