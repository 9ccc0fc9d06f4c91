#pragma once

#include <memory>

#include "dum/BaseUsage.hxx"

namespace resip {

class SipMessage;
class StoredRequest;

// A usage outside any dialog (registration, publication, pager message,
// out-of-dialog request). Its dialog set owns it, one at a time.
class NonDialogUsage : public BaseUsage {
 protected:
  NonDialogUsage(DialogUsageManager& dum, DialogSet& dialogSet);
  ~NonDialogUsage() override;

  UsagePtr<BaseUsage> detachFromOwner() override;
  // Sends a request of this usage (with proactive credentials of the set)
  // or a response.
  void send(std::unique_ptr<SipMessage> msg);
  // Answers a 401/407 to the last request with the set's credentials: sends
  // the request again and keeps it as the last one. False when nothing is
  // stored or the set has no credentials for the challenge.
  bool resendWithCredentials(const SipMessage& challenge, StoredRequest& lastRequest);
};

}  // namespace resip
