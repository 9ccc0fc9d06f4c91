/*
 * Carries one value inside a message payload, copied or moved in on construction, so that it lives
 * as long as the payload and can be read or changed in place.
 */
#ifndef VELTO_VLTO_RTC_TYPED_MESSAGE_DATA_H_
#define VELTO_VLTO_RTC_TYPED_MESSAGE_DATA_H_

#include <utility>

#include "velto/vlto_rtc/message_data.h"

namespace vlto_rtc {

// A payload holding one value: new TypedMessageData<EventRecord>(record).
template <class T>
class TypedMessageData : public MessageData {
 public:
  explicit TypedMessageData(const T& data) : data_(data) {}
  explicit TypedMessageData(T&& data) : data_(std::move(data)) {}

  const T& data() const { return data_; }
  T& data() { return data_; }

 private:
  T data_;
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_TYPED_MESSAGE_DATA_H_
