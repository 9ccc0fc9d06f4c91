/*
 * Keeps an intrusively counted object alive by pairing one addReference with one dropReference per
 * non-null pointer. Copies add a reference, while moves hand over the existing one and leave the
 * source null.
 */
#ifndef VELTO_VLTO_RTC_SCOPED_REF_PTR_H_
#define VELTO_VLTO_RTC_SCOPED_REF_PTR_H_

#include <utility>

namespace vlto_rtc {

// One counted reference to a RefCountInterface object.
template <class T>
class ScopedRefPtr {
 public:
  ScopedRefPtr() = default;
  ScopedRefPtr(T* object) : object_(object) {  // NOLINT(runtime/explicit)
    if (object_ != nullptr) {
      object_->addReference();
    }
  }
  ScopedRefPtr(const ScopedRefPtr& other) : ScopedRefPtr(other.object_) {}
  template <class U>
  ScopedRefPtr(const ScopedRefPtr<U>& other) : ScopedRefPtr(other.get()) {}
  ScopedRefPtr(ScopedRefPtr&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
  ~ScopedRefPtr() { reset(); }

  // Taking `other` by value covers copy, move and self-assignment. After the swap it carries the
  // old object, which is dropped when `other` is destroyed.
  ScopedRefPtr& operator=(ScopedRefPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }

  // The member is cleared first, so code run by the object's destructor finds this pointer already
  // empty.
  void reset() {
    if (object_ != nullptr) {
      T* object = object_;
      object_ = nullptr;
      object->dropReference();
    }
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_SCOPED_REF_PTR_H_
