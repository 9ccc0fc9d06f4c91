#pragma once

#include <cstdint>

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

 protected:
  explicit Handled(HandleManager& ham);
  virtual ~Handled();

  // Leaves the manager now, before the object is destroyed: handles to it
  // are invalid from here on although the object still runs.
  void forgetHandle();

  HandleManager& mHam;

 private:
  Id mId;
  bool mRegistered = true;
};

}  // namespace resip
