#ifndef LIBWEBRTC_SRC_BASE_REF_COUNTED_OBJECT_H_
#define LIBWEBRTC_SRC_BASE_REF_COUNTED_OBJECT_H_

#include <atomic>
#include <utility>

#include "rtc_scoped_refptr.h"

namespace libwebrtc {

// Adds the reference count to an implementation class T (a RefCountInterface).
// Objects are made only through makeRefCounted, so they live on the heap.
template <class T>
class RefCountedObject final : public T {
 public:
  template <typename... Args>
  explicit RefCountedObject(Args&&... args) : T(std::forward<Args>(args)...) {}

  int AddRef() const override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }

  int Release() const override {
    const int remaining = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0) {
      delete this;
    }
    return remaining;
  }

 private:
  mutable std::atomic<int> count_{0};
};

template <class T, typename... Args>
scoped_refptr<T> makeRefCounted(Args&&... args) {
  return scoped_refptr<T>(new RefCountedObject<T>(std::forward<Args>(args)...));
}

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_BASE_REF_COUNTED_OBJECT_H_
