/*
 * Ties a participant's lifetime to the conversation manager's registry: a non-zero handle is
 * registered on construction and reported, then unregistered, on destruction. A changed handle is
 * stored before the manager rebinds, so it sees the new one on the object.
 */
#include "recon/Participant.hxx"

#include "recon/ConversationManager.hxx"

namespace recon {

Participant::Participant(ParticipantHandle handle, uint32_t kind,
                         ConversationManager& conversationManager)
    : mHandle(handle), mKind(kind), mConversationManager(conversationManager) {
  if (mHandle != 0) {
    mConversationManager.registerParticipant(this);
  }
}

Participant::~Participant() {
  if (mHandle != 0) {
    mConversationManager.onParticipantDestroyed(mHandle);
    mConversationManager.unregisterParticipant(this);
  }
}

void Participant::setHandle(ParticipantHandle handle) {
  if (handle == mHandle) {
    return;
  }
  const ParticipantHandle oldHandle = mHandle;
  mHandle = handle;
  mConversationManager.rebindParticipant(*this, oldHandle);
}

}  // namespace recon
