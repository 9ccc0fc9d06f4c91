#ifndef VELTO_VLTO_RTC_SCOPED_REF_MESSAGE_DATA_H_
#define VELTO_VLTO_RTC_SCOPED_REF_MESSAGE_DATA_H_

#include "velto/vlto_rtc/message_data.h"
#include "velto/vlto_rtc/scoped_ref_ptr.h"

namespace vlto_rtc {

// A payload holding one counted reference, released with the payload.
template <class T>
class ScopedRefMessageData : public MessageData {
 public:
  explicit ScopedRefMessageData(const ScopedRefPtr<T>& data) : data_(data) {}

  const ScopedRefPtr<T>& data() const { return data_; }
  ScopedRefPtr<T>& data() { return data_; }

 private:
  ScopedRefPtr<T> data_;
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_SCOPED_REF_MESSAGE_DATA_H_
