/*
 * Adapts a callable to AsyncClosure. The functor is held by value, so its by-value captures live
 * as long as the closure, while anything it refers to must outlive the run.
 */
#ifndef VELTO_VLTO_RTC_FIRE_AND_FORGET_ASYNC_CLOSURE_H_
#define VELTO_VLTO_RTC_FIRE_AND_FORGET_ASYNC_CLOSURE_H_

#include <utility>

#include "velto/vlto_rtc/async_closure.h"

namespace vlto_rtc {

// Calls its functor; nothing comes back.
template <class FunctorT>
class FireAndForgetAsyncClosure : public AsyncClosure {
 public:
  explicit FireAndForgetAsyncClosure(FunctorT functor) : functor_(std::move(functor)) {}

  void run() override { functor_(); }

 private:
  FunctorT functor_;
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_FIRE_AND_FORGET_ASYNC_CLOSURE_H_
