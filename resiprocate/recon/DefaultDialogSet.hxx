#pragma once

#include <memory>

#include "dum/AppDialogSet.hxx"

namespace recon {

class ConversationManager;

// The dialog set of a peer's request that is not a call (SUBSCRIBE, REFER,
// MESSAGE, OPTIONS, NOTIFY): it answers with the identity and credentials of
// the account the request is addressed to.
//
// Threads: SIP processing thread (checked in debug builds).
class DefaultDialogSet : public resip::AppDialogSet {
 public:
  // conversationManager (not owned) and its user agent outlive the set.
  explicit DefaultDialogSet(ConversationManager& conversationManager);

  std::shared_ptr<resip::UserProfile> selectUASUserProfile(
      const resip::SipMessage& request) override;

 private:
  ConversationManager& mConversationManager;
};

}  // namespace recon
