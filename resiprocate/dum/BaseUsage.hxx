#pragma once

#include <memory>

#include "dum/Handled.hxx"
#include "dum/Handles.hxx"

namespace resip {

struct UsageDeleter;
class DialogSet;
class DialogUsageManager;
class DumTimeout;
class SipMessage;
class UserProfile;

// A piece of protocol state of the dialog layer (a registration, a
// subscription, an out-of-dialog request ...). Usages offer verbs to the
// application, take their wire and timer input through dispatch, and are
// deleted only by the dialog usage manager: a usage that is done calls
// destroy, and the manager deletes it after the message being handled.
// Every usage belongs to one dialog set and to the manager's thread, which
// each of its public operations checks in debug builds (ownerThread).
class BaseUsage : public Handled {
 public:
  // Ends the usage the way its protocol ends it (remove the binding,
  // unsubscribe, ...); it goes away once that is done.
  virtual void end() = 0;
  // A SIP message or timer meant for this usage.
  virtual void dispatch(const SipMessage& msg) = 0;
  virtual void dispatch(const DumTimeout& timer) = 0;

  BaseUsageHandle getBaseHandle() { return BaseUsageHandle(mHam, getId()); }
  DialogUsageManager& getDum() { return mDum; }
  DialogSet& getDialogSet() { return mDialogSet; }
  AppDialogSetHandle getAppDialogSet();
  const std::shared_ptr<UserProfile>& getUserProfile() const;
  // True once destroy ran: the usage only waits to be deleted.
  bool isDestroyed() const {
    VLTO_DCHECK_RUN_ON(&ownerThread());
    return mDestroyed;
  }

 protected:
  friend struct UsageDeleter;
  BaseUsage(DialogUsageManager& dum, DialogSet& dialogSet);
  ~BaseUsage() override;

  // Leaves the handle registry now and asks the manager to delete the usage
  // once the current message is handled. Idempotent.
  void destroy() VLTO_RUN_ON(ownerThread());
  // Takes the usage out of the dialog or dialog set that owns it and hands
  // over the ownership.
  virtual std::unique_ptr<BaseUsage, UsageDeleter> detachFromOwner() = 0;

  DialogUsageManager& mDum;
  DialogSet& mDialogSet;

 private:
  bool mDestroyed VLTO_GUARDED_BY(ownerThread()) = false;
};

// Deletes usages; the only place that may (their destructors are
// protected).
struct UsageDeleter {
  void operator()(BaseUsage* usage) const { delete usage; }
};

template <class T>
using UsagePtr = std::unique_ptr<T, UsageDeleter>;

}  // namespace resip
