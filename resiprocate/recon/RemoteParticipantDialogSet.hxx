#pragma once

#include <memory>

#include "dum/AppDialogSet.hxx"

namespace recon {

class ConversationManager;
class ConversationProfile;

// The dialog set of one call. Call control hangs its call legs on it; until
// then it only carries the account profile the call was made with (none for
// an incoming call, whose account is chosen from the request).
//
// Threads: SIP processing thread.
class RemoteParticipantDialogSet : public resip::AppDialogSet {
 public:
  // conversationManager (not owned) and its user agent outlive the set.
  RemoteParticipantDialogSet(ConversationManager& conversationManager, int forkSelectMode,
                             std::shared_ptr<ConversationProfile> profile);

  int forkSelectMode() const { return mForkSelectMode; }
  const std::shared_ptr<ConversationProfile>& conversationProfile() const { return mProfile; }

 protected:
  ~RemoteParticipantDialogSet() override;

 private:
  const int mForkSelectMode;
  const std::shared_ptr<ConversationProfile> mProfile;
};

}  // namespace recon
