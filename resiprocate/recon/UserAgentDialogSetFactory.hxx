#pragma once

#include "dum/AppDialogSetFactory.hxx"

namespace recon {

class ConversationManager;

// Makes the application dialog set of a peer's request that opens one: a
// call of the conversation manager for an INVITE, a DefaultDialogSet that
// finds the addressed account for anything else.
//
// Threads: SIP processing thread (checked in debug builds).
class UserAgentDialogSetFactory : public resip::AppDialogSetFactory {
 public:
  // conversationManager (not owned) outlives the factory.
  explicit UserAgentDialogSetFactory(ConversationManager& conversationManager);

  resip::AppDialogSet* createAppDialogSet(resip::DialogUsageManager& dum,
                                          const resip::SipMessage& request) override;

 private:
  ConversationManager& mConversationManager;
};

}  // namespace recon
