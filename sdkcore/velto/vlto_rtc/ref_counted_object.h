#ifndef VELTO_VLTO_RTC_REF_COUNTED_OBJECT_H_
#define VELTO_VLTO_RTC_REF_COUNTED_OBJECT_H_

#include <atomic>
#include <utility>

namespace vlto_rtc {

// The counted form of a class derived from RefCountInterface. The count
// changes atomically, so the last reference may be dropped on any thread.
template <class T>
class RefCountedObject : public T {
 public:
  template <class... Args>
  explicit RefCountedObject(Args&&... args) : T(std::forward<Args>(args)...) {}

  int addReference() const override { return refCount_.fetch_add(1) + 1; }

  int dropReference() const override {
    const int count = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) {
      delete this;
    }
    return count;
  }

  bool hasOneReference() const { return refCount_.load(std::memory_order_acquire) == 1; }

 protected:
  ~RefCountedObject() override = default;

 private:
  mutable std::atomic<int> refCount_{0};
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_REF_COUNTED_OBJECT_H_
