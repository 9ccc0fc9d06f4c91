#pragma once

#include <cstdint>
#include <vector>

#include "dum/AppDialogSet.hxx"
#include "dum/Handles.hxx"
#include "stack/NameAddr.hxx"

namespace resip {
class SipMessage;
}

namespace recon {

class UserAgent;

// The dialog set of one account's client registration: keeps the stack's
// registration handle once the first answer has come, when the last REGISTER
// succeeded, and whether the account was unregistered or removed meanwhile.
// The user agent makes it with new for each new registration of an account;
// the dialog usage manager owns and deletes it.
//
// Threads: SIP processing thread only (checked in debug builds).
class UserAgentRegistration : public resip::AppDialogSet {
 public:
  UserAgentRegistration(UserAgent& userAgent, resip::DialogUsageManager& dum,
                        uint32_t profileHandle);

  uint32_t profileHandle() const { return mProfileHandle; }
  // A refresh of the running registration with expires (0 keeps it); false
  // when none was asked for: the first answer has not come, the stack's
  // registration is gone, or (after a closed connection) the last outcome
  // was not a success.
  virtual bool forceRefresh(bool connectionTerminated, uint32_t expires, bool networkSwitch);
  // The account registers again with expires while its first REGISTER is
  // under way: the refresh follows the first success.
  void refreshOnFirstSuccess(uint32_t expires);
  // Removes the binding (REGISTER with expiry 0), now or once the first
  // answer has come. Once only.
  void end() override;
  // Drops the registration, leaving the binding to expire. Once only.
  void stopRegistering();
  bool isEnded() const {
    VLTO_DCHECK_RUN_ON(&ownerThread());
    return mEnded;
  }
  // Whether the first answer is still to come.
  bool isPending() const {
    VLTO_DCHECK_RUN_ON(&ownerThread());
    return !mAnswered;
  }
  // Whether h is (or was) the stack's registration of this object.
  bool hasHandle(resip::ClientRegistrationHandle h) const {
    VLTO_DCHECK_RUN_ON(&ownerThread());
    return mAnswered && mRegistrationHandle == h;
  }
  void clearNetworkAssociation();
  void refreshWithOverrideContact();
  // The Contacts the registrar returned in its last success.
  std::vector<resip::NameAddr> getContactAddresses() const;
  // Monotonic milliseconds of the last success; 0 before the first.
  uint64_t lastSuccessMs() const {
    VLTO_DCHECK_RUN_ON(&ownerThread());
    return mLastSuccessMs;
  }

  // The outcomes, passed on by the user agent.
  virtual void onSuccess(resip::ClientRegistrationHandle h, const resip::SipMessage& response);
  virtual void onFailure(resip::ClientRegistrationHandle h, const resip::SipMessage& response);
  virtual void onRemoved(resip::ClientRegistrationHandle h, const resip::SipMessage& response);
  // 0 (send again at once) once after a refresh caused by a closed
  // connection, else -1 (no retry of the application's own).
  virtual int onRequestRetry(resip::ClientRegistrationHandle h, int retrySeconds,
                             const resip::SipMessage& response);

 protected:
  ~UserAgentRegistration() override;

 private:
  // Keeps the handle, or ends the stack's registration when this one was
  // ended before the answer came.
  void takeHandle(resip::ClientRegistrationHandle h) VLTO_RUN_ON(ownerThread());

  UserAgent& mUserAgent;
  const uint32_t mProfileHandle;
  resip::ClientRegistrationHandle mRegistrationHandle VLTO_GUARDED_BY(ownerThread());
  uint64_t mLastSuccessMs VLTO_GUARDED_BY(ownerThread()) = 0;
  bool mRefreshAfterConnectionLoss VLTO_GUARDED_BY(ownerThread()) = false;
  bool mLastOutcomeOk VLTO_GUARDED_BY(ownerThread()) = false;
  bool mEnded VLTO_GUARDED_BY(ownerThread()) = false;
  bool mAnswered VLTO_GUARDED_BY(ownerThread()) = false;
  // A refresh asked for while the first REGISTER was under way (0: none).
  uint32_t mRefreshOnFirstSuccess VLTO_GUARDED_BY(ownerThread()) = 0;
};

}  // namespace recon
