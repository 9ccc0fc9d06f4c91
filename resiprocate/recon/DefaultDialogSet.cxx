#include "recon/DefaultDialogSet.hxx"

#include "recon/ConversationManager.hxx"
#include "recon/ConversationProfile.hxx"
#include "recon/UserAgent.hxx"

namespace recon {

DefaultDialogSet::DefaultDialogSet(ConversationManager& conversationManager)
    : resip::AppDialogSet(conversationManager.getUserAgent()->getDialogUsageManager()),
      mConversationManager(conversationManager) {}

// Without any account the stack's master profile answers.
std::shared_ptr<resip::UserProfile> DefaultDialogSet::selectUASUserProfile(
    const resip::SipMessage& request) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  std::shared_ptr<resip::UserProfile> profile =
      mConversationManager.getUserAgent()->getIncomingConversationProfile(request);
  return profile != nullptr ? profile : resip::AppDialogSet::selectUASUserProfile(request);
}

}  // namespace recon
