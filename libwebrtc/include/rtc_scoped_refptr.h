#ifndef LIBWEBRTC_RTC_SCOPED_REFPTR_H_
#define LIBWEBRTC_RTC_SCOPED_REFPTR_H_

#include <cstddef>
#include <utility>

namespace libwebrtc {

// Holds one reference to a ref-counted object: taking a pointer adds a
// reference, dropping it releases one. T needs AddRef() and Release().
template <class T>
class scoped_refptr {
 public:
  using element_type = T;

  scoped_refptr() = default;
  scoped_refptr(std::nullptr_t) {}                 // NOLINT: implicit so null converts.
  scoped_refptr(T* pointer) : pointer_(pointer) {  // NOLINT: implicit by design.
    if (pointer_ != nullptr) {
      pointer_->AddRef();
    }
  }
  scoped_refptr(const scoped_refptr& other) : scoped_refptr(other.pointer_) {}
  template <typename U>
  scoped_refptr(const scoped_refptr<U>& other) : scoped_refptr(other.get()) {}  // NOLINT
  scoped_refptr(scoped_refptr&& other) noexcept : pointer_(other.release()) {}
  template <typename U>
  scoped_refptr(scoped_refptr<U>&& other) noexcept : pointer_(other.release()) {}  // NOLINT
  ~scoped_refptr() {
    if (pointer_ != nullptr) {
      pointer_->Release();
    }
  }

  scoped_refptr& operator=(T* pointer) { return *this = scoped_refptr(pointer); }
  scoped_refptr& operator=(std::nullptr_t) { return *this = scoped_refptr(); }
  scoped_refptr& operator=(const scoped_refptr& other) { return *this = scoped_refptr(other); }
  scoped_refptr& operator=(scoped_refptr&& other) noexcept {
    if (this != &other) {
      T* previous = pointer_;
      pointer_ = other.release();
      if (previous != nullptr) {
        previous->Release();
      }
    }
    return *this;
  }

  T* get() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  T& operator*() const { return *pointer_; }
  T* operator->() const { return pointer_; }

  // Gives up the reference without releasing it; the caller now owns it.
  T* release() {
    T* pointer = pointer_;
    pointer_ = nullptr;
    return pointer;
  }

  friend bool operator==(const scoped_refptr& a, const scoped_refptr& b) {
    return a.pointer_ == b.pointer_;
  }
  friend bool operator!=(const scoped_refptr& a, const scoped_refptr& b) { return !(a == b); }
  friend bool operator==(const scoped_refptr& a, std::nullptr_t) { return a.pointer_ == nullptr; }
  friend bool operator!=(const scoped_refptr& a, std::nullptr_t) { return a.pointer_ != nullptr; }

 private:
  T* pointer_ = nullptr;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_RTC_SCOPED_REFPTR_H_
