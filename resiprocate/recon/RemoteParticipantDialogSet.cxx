#include "recon/RemoteParticipantDialogSet.hxx"

#include "recon/ConversationManager.hxx"
#include "recon/UserAgent.hxx"

namespace recon {

RemoteParticipantDialogSet::RemoteParticipantDialogSet(ConversationManager& conversationManager,
                                                       int forkSelectMode,
                                                       std::shared_ptr<ConversationProfile> profile)
    : resip::AppDialogSet(conversationManager.getUserAgent()->getDialogUsageManager()),
      mForkSelectMode(forkSelectMode),
      mProfile(std::move(profile)) {}

RemoteParticipantDialogSet::~RemoteParticipantDialogSet() = default;

}  // namespace recon
