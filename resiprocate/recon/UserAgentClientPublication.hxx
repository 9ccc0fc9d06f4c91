#pragma once

#include <cstdint>

#include "dum/AppDialogSet.hxx"
#include "dum/Handles.hxx"
#include "rutil/Data.hxx"

namespace resip {
class SipMessage;
class Uri;
}  // namespace resip

namespace recon {

class UserAgent;

// The dialog set of one presence publication (PUBLISH). Its outcomes are
// only logged. The user agent makes it with new; the dialog usage manager
// owns and deletes it.
//
// Threads: SIP processing thread only (checked in debug builds).
class UserAgentClientPublication : public resip::AppDialogSet {
 public:
  UserAgentClientPublication(UserAgent& userAgent, resip::DialogUsageManager& dum,
                             uint32_t publicationHandle);

  uint32_t getPublicationHandle() const { return mPublicationHandle; }
  // Removes the publication from the server. Once only.
  void end() override;

  // The PIDF document (RFC 3863) of one open tuple for target with the
  // status as RPID activity (RFC 4480) and, for "dnd", "available" and
  // "away", a note. Empty when the status cannot name an XML element.
  static resip::Data makePresenceDocument(const resip::Data& status, const resip::Uri& target);

  // The dialog usage manager's events, passed on by the user agent.
  virtual void onSuccess(resip::ClientPublicationHandle h, const resip::SipMessage& status);
  virtual void onRemove(resip::ClientPublicationHandle h, const resip::SipMessage& status);
  virtual void onFailure(resip::ClientPublicationHandle h, const resip::SipMessage& status);
  // 30: the stack publishes again 30 seconds later.
  virtual int onRequestRetry(resip::ClientPublicationHandle h, int retrySeconds,
                             const resip::SipMessage& status);
  virtual void onStaleUpdate(resip::ClientPublicationHandle h, const resip::SipMessage& status);

 protected:
  ~UserAgentClientPublication() override;

 private:
  UserAgent& mUserAgent;
  const uint32_t mPublicationHandle;
  bool mEnded VLTO_GUARDED_BY(ownerThread()) = false;
};

}  // namespace recon
