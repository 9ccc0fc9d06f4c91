#pragma once

#include <cstdint>

#include "velto/vlto_rtc/thread_checker.h"

namespace resip {

class HandleManager;

// An object that handles can name: it registers with its manager when made
// and leaves when it is forgotten or destroyed, so that a handle to it turns
// invalid instead of dangling.
class Handled {
 public:
  using Id = uint64_t;

  Handled(const Handled&) = delete;
  Handled& operator=(const Handled&) = delete;

  Id getId() const { return mId; }
  // The dialog usage manager's thread, which the object belongs to.
  const vlto_rtc::ThreadChecker& ownerThread() const VLTO_RETURN_CAPABILITY(mOwnerThread) {
    return mOwnerThread;
  }

 protected:
  explicit Handled(HandleManager& ham);
  virtual ~Handled();

  // Leaves the manager now, before the object is destroyed: handles to it
  // are invalid from here on although the object still runs.
  void forgetHandle();

  HandleManager& mHam;

 private:
  const vlto_rtc::ThreadChecker& mOwnerThread;
  Id mId;
  bool mRegistered = true;
};

}  // namespace resip
