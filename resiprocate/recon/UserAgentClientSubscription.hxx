#pragma once

#include <cstdint>

#include "dum/AppDialogSet.hxx"
#include "dum/Handles.hxx"
#include "rutil/Data.hxx"

namespace resip {
class SipMessage;
}

namespace recon {

class UserAgent;

// The dialog set of one client subscription (a SUBSCRIBE of the host): it
// answers the NOTIFYs, reports only bodies that differ from the last one and
// tells the user agent of the subscription's start and end. The user agent
// makes it with new; the dialog usage manager owns and deletes it.
//
// Threads: SIP processing thread only (checked in debug builds).
class UserAgentClientSubscription : public resip::AppDialogSet {
 public:
  UserAgentClientSubscription(UserAgent& userAgent, resip::DialogUsageManager& dum,
                              uint32_t subscriptionHandle);

  uint32_t getSubscriptionHandle() const { return mSubscriptionHandle; }
  // Unsubscribes. Once only; a NOTIFY after it is accepted and not reported.
  void end() override;
  // Reports body when it differs from the last one reported.
  void notifyReceived(const resip::Data& body);

  // The dialog usage manager's events, passed on by the user agent.
  virtual void onUpdatePending(resip::ClientSubscriptionHandle h, const resip::SipMessage& notify,
                               bool outOfOrder);
  virtual void onUpdateActive(resip::ClientSubscriptionHandle h, const resip::SipMessage& notify,
                              bool outOfOrder);
  virtual void onUpdateExtension(resip::ClientSubscriptionHandle h, const resip::SipMessage& notify,
                                 bool outOfOrder);
  // msg: the NOTIFY or answer that ended it, or null (no NOTIFY in time).
  virtual void onTerminated(resip::ClientSubscriptionHandle h, const resip::SipMessage* msg);
  virtual void onNewSubscription(resip::ClientSubscriptionHandle h,
                                 const resip::SipMessage& notify);
  // Seconds before the SUBSCRIBE goes out again: the peer's minimum, at
  // most the master profile's retry interval.
  virtual int onRequestRetry(resip::ClientSubscriptionHandle h, int retrySeconds,
                             const resip::SipMessage& msg);

 protected:
  ~UserAgentClientSubscription() override;

 private:
  void onUpdate(const char* what, resip::ClientSubscriptionHandle h,
                const resip::SipMessage& notify) VLTO_RUN_ON(ownerThread());
  void reportBodyOf(const resip::SipMessage& notify) VLTO_RUN_ON(ownerThread());

  UserAgent& mUserAgent;
  const uint32_t mSubscriptionHandle;
  size_t mLastBodyHash VLTO_GUARDED_BY(ownerThread()) = 0;
  bool mEnded VLTO_GUARDED_BY(ownerThread()) = false;
};

}  // namespace recon
