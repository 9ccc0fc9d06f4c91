#pragma once

#include <cstdint>

#include "recon/ParticipantHandle.hxx"

namespace recon {

class ConversationManager;

// The base of every participant: a handle in the conversation manager's
// registry. Registers its handle when built and, when its handle is not 0,
// tells the manager (onParticipantDestroyed) and unregisters when destroyed.
//
// Threads: SIP processing thread only.
class Participant {
 public:
  // The kind of a call leg.
  static constexpr uint32_t kRemoteParticipant = 1;

  // conversationManager (not owned) outlives every participant.
  Participant(ParticipantHandle handle, uint32_t kind, ConversationManager& conversationManager);
  virtual ~Participant();
  Participant(const Participant&) = delete;
  Participant& operator=(const Participant&) = delete;

  // Ends the participant; the dialog layer deletes it in due course.
  virtual void destroyParticipant() = 0;

  ParticipantHandle getParticipantHandle() const { return mHandle; }
  // The participant answers to handle from now on (0: to none, and it ends
  // silently). Nothing when unchanged.
  void setHandle(ParticipantHandle handle);
  uint32_t kind() const { return mKind; }
  ConversationManager& conversationManager() const { return mConversationManager; }

 protected:
  ParticipantHandle mHandle;
  const uint32_t mKind;
  ConversationManager& mConversationManager;
};

}  // namespace recon
