/*
 * Links usages outside a dialog to the dialog set that owns them: sending, release and the retry
 * after a challenge all go through mDialogSet.
 */
#include "dum/NonDialogUsage.hxx"

#include "dum/DialogSet.hxx"
#include "dum/StoredRequest.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

NonDialogUsage::NonDialogUsage(DialogUsageManager& dum, DialogSet& dialogSet)
    : BaseUsage(dum, dialogSet) {}

NonDialogUsage::~NonDialogUsage() = default;

UsagePtr<BaseUsage> NonDialogUsage::detachFromOwner() {
  return mDialogSet.releaseNonDialogUsage(*this);
}

void NonDialogUsage::send(std::unique_ptr<SipMessage> msg) {
  mDialogSet.send(std::move(msg));
}

bool NonDialogUsage::resendWithCredentials(const SipMessage& challenge,
                                           StoredRequest& lastRequest) {
  std::unique_ptr<SipMessage> retry = lastRequest.load();
  // On failure the stored request stays as it was.
  if (!retry || !mDialogSet.answerChallenge(challenge, *retry)) {
    return false;
  }
  // Stored before sending, since send() takes the message away; a further challenge then starts
  // from this retry.
  lastRequest.store(*retry);
  send(std::move(retry));
  return true;
}

}  // namespace resip
