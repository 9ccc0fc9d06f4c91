#ifndef VELTO_VLTO_RTC_CALLBACK0_H_
#define VELTO_VLTO_RTC_CALLBACK0_H_

#include "velto/vlto_rtc/ref_count_interface.h"
#include "velto/vlto_rtc/ref_counted_object.h"
#include "velto/vlto_rtc/scoped_ref_ptr.h"

namespace vlto_rtc {

// A copyable holder of a counted callable without arguments; copies share the
// callable. Calling an empty one does nothing and returns R().
template <class R>
class Callback0 {
 public:
  Callback0() = default;
  template <class F>
  Callback0(const F& functor)  // NOLINT(runtime/explicit)
      : helper_(new RefCountedObject<HelperImpl<F>>(functor)) {}

  R operator()() const {
    if (!helper_) {
      return R();
    }
    return helper_->run();
  }
  bool empty() const { return !helper_; }

 private:
  struct Helper : RefCountInterface {
    virtual R run() = 0;
  };
  template <class F>
  struct HelperImpl : Helper {
    explicit HelperImpl(const F& f) : functor(f) {}
    R run() override { return functor(); }
    F functor;
  };

  ScopedRefPtr<Helper> helper_;
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_CALLBACK0_H_
