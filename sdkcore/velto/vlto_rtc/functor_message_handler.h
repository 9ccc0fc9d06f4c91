#ifndef VELTO_VLTO_RTC_FUNCTOR_MESSAGE_HANDLER_H_
#define VELTO_VLTO_RTC_FUNCTOR_MESSAGE_HANDLER_H_

#include <utility>

#include "velto/vlto_rtc/message.h"
#include "velto/vlto_rtc/message_data.h"
#include "velto/vlto_rtc/message_handler.h"

namespace vlto_rtc {

// A handler that calls its functor for every message and keeps the result.
// Meant for payload-less sends (Thread::invoke); a payload is deleted.
template <class ReturnT, class FunctorT>
class FunctorMessageHandler : public MessageHandler {
 public:
  explicit FunctorMessageHandler(FunctorT functor) : functor_(std::move(functor)) {}

  void OnMessage(Message* message) override {
    delete message->data;
    result_ = functor_();
  }
  const ReturnT& result() const { return result_; }

 private:
  FunctorT functor_;
  ReturnT result_{};
};

template <class FunctorT>
class FunctorMessageHandler<void, FunctorT> : public MessageHandler {
 public:
  explicit FunctorMessageHandler(FunctorT functor) : functor_(std::move(functor)) {}

  void OnMessage(Message* message) override {
    delete message->data;
    functor_();
  }

 private:
  FunctorT functor_;
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_FUNCTOR_MESSAGE_HANDLER_H_
