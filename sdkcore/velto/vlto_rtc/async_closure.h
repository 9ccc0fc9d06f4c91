#ifndef VELTO_VLTO_RTC_ASYNC_CLOSURE_H_
#define VELTO_VLTO_RTC_ASYNC_CLOSURE_H_

#include "velto/vlto_rtc/ref_count_interface.h"

namespace vlto_rtc {

// Work that an AsyncInvoker runs later on a target thread.
class AsyncClosure : public RefCountInterface {
 public:
  // Runs on the target thread.
  virtual void run() = 0;

 protected:
  ~AsyncClosure() override = default;
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_ASYNC_CLOSURE_H_
