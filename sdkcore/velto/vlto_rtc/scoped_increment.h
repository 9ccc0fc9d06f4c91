#ifndef VELTO_VLTO_RTC_SCOPED_INCREMENT_H_
#define VELTO_VLTO_RTC_SCOPED_INCREMENT_H_

#include <atomic>

#include "velto/vlto_rtc/message_data.h"

namespace vlto_rtc {

// A payload that counts itself: the counter is one higher while it lives.
class ScopedIncrement : public MessageData {
 public:
  explicit ScopedIncrement(std::atomic<int>* counter);
  ~ScopedIncrement() override;

 private:
  std::atomic<int>* const counter_;  // Not owned; outlives the payload.
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_SCOPED_INCREMENT_H_
