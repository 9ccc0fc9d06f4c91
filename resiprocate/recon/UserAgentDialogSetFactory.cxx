/*
 * Picks the dialog set for a request by its method alone. An INVITE goes through the conversation
 * manager with the incoming profile chosen from the request.
 */
#include "recon/UserAgentDialogSetFactory.hxx"

#include "dum/DialogUsageManager.hxx"
#include "recon/ConversationManager.hxx"
#include "recon/DefaultDialogSet.hxx"
#include "recon/RemoteParticipantDialogSet.hxx"
#include "recon/UserAgent.hxx"
#include "stack/SipMessage.hxx"

namespace recon {

UserAgentDialogSetFactory::UserAgentDialogSetFactory(ConversationManager& conversationManager)
    : mConversationManager(conversationManager) {}

resip::AppDialogSet* UserAgentDialogSetFactory::createAppDialogSet(
    resip::DialogUsageManager& dum, const resip::SipMessage& request) {
  VLTO_DCHECK_RUN_ON(&dum.ownerThread());
  if (request.method() == resip::INVITE) {
    return mConversationManager.createRemoteParticipantDialogSet(
        0, mConversationManager.getUserAgent()->getIncomingConversationProfile(request));
  }
  // The raw pointer is handed straight to the caller and no copy of it is kept here.
  return new DefaultDialogSet(mConversationManager);
}

}  // namespace recon
