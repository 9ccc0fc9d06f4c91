/*
 * Registers each object with its handle manager when it is built and removes it once, on
 * forgetHandle or destruction.
 */
#include "dum/Handled.hxx"

#include "dum/HandleManager.hxx"

namespace resip {

Handled::Handled(HandleManager& ham)
    : mHam(ham), mOwnerThread(ham.ownerThread()), mId(ham.create(this)) {}

Handled::~Handled() {
  forgetHandle();
}

void Handled::forgetHandle() {
  if (mRegistered) {
    mHam.remove(mId);
    mRegistered = false;
  }
}

}  // namespace resip
