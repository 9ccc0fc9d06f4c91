#include "recon/UserAgentDialogSetFactory.hxx"

#include "dum/DialogUsageManager.hxx"
#include "recon/ConversationManager.hxx"
#include "recon/DefaultDialogSet.hxx"
#include "recon/RemoteParticipantDialogSet.hxx"
#include "stack/SipMessage.hxx"

namespace recon {

UserAgentDialogSetFactory::UserAgentDialogSetFactory(ConversationManager& conversationManager)
    : mConversationManager(conversationManager) {}

// The account of a call is chosen from the request later, by call control.
resip::AppDialogSet* UserAgentDialogSetFactory::createAppDialogSet(
    resip::DialogUsageManager& dum, const resip::SipMessage& request) {
  VLTO_DCHECK_RUN_ON(&dum.ownerThread());
  if (request.method() == resip::INVITE) {
    return mConversationManager.createRemoteParticipantDialogSet(0, nullptr);
  }
  return new DefaultDialogSet(mConversationManager);
}

}  // namespace recon
