#pragma once

#include "dum/HandleException.hxx"
#include "dum/HandleManager.hxx"

namespace resip {

// A reference to an object of the dialog usage manager (a usage, an
// application dialog or dialog set) that knows whether the object still
// lives. isValid is safe at any time on the manager's thread; -> on an
// invalid handle throws HandleException. Belongs to the manager's thread,
// like the objects: isValid and get check it in debug builds (through the
// handle manager).
template <class T>
class Handle {
 public:
  Handle() = default;
  Handle(HandleManager& ham, Handled::Id id) : mHam(&ham), mId(id) {}

  bool isValid() const { return mHam != nullptr && mHam->isValidHandle(mId); }

  T* get() const {
    Handled* handled = mHam != nullptr ? mHam->getHandled(mId) : nullptr;
    if (handled == nullptr) {
      throw HandleException("Reference to unitialized handle.", __FILE__, __LINE__);
    }
    return static_cast<T*>(handled);
  }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }

  Handled::Id getId() const { return mId; }

  bool operator==(const Handle& other) const { return mId == other.mId; }
  bool operator!=(const Handle& other) const { return mId != other.mId; }
  bool operator<(const Handle& other) const { return mId < other.mId; }

  static Handle NotValid() { return Handle(); }

 private:
  HandleManager* mHam = nullptr;
  Handled::Id mId = 0;
};

}  // namespace resip
