#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "dum/AppDialogSet.hxx"
#include "dum/DialogId.hxx"
#include "dum/Handles.hxx"
#include "recon/ParticipantHandle.hxx"
#include "velto/vlto_rtc/thread_checker.h"

namespace resip {
class SdpContents;
class SipMessage;
}  // namespace resip

namespace recon {

class ConversationManager;
class ConversationProfile;
class RemoteParticipant;

// The application object of one INVITE dialog set: the dialogs one INVITE
// creates, one call leg per forked answer. It makes the legs, keeps the map
// from dialog id to leg, picks the call's account profile, ends the stale
// forked legs once one answers, reports the set-level provisional responses
// and hands local SDP to the INVITE sessions.
//
// Fork-select mode: 0 for incoming calls, 2 for calls placed by the module
// (the first 2xx wins, every other fork is ended).
//
// Owned by the dialog usage manager once bound to its dialog set; one that
// never got there (the INVITE was not sent) is released with destroy.
//
// Threads: SIP processing thread only.
class RemoteParticipantDialogSet : public resip::AppDialogSet {
 public:
  // conversationManager (not owned) outlives the set; profile may be null.
  RemoteParticipantDialogSet(ConversationManager& conversationManager, uint32_t forkSelectMode,
                             std::shared_ptr<ConversationProfile> profile);

  // resip::AppDialogSet
  resip::AppDialog* createAppDialog(const resip::SipMessage& msg) override;
  std::shared_ptr<resip::UserProfile> selectUASUserProfile(
      const resip::SipMessage& request) override;

  // The leg of an outgoing call, made before its INVITE is sent.
  virtual RemoteParticipant* createUACOriginalRemoteParticipant(ParticipantHandle handle);
  // Ends the whole set (CANCEL or BYE for every fork); every leg hears
  // onDialogSetEnded and every leg but handle's is destroyed.
  virtual void endDialogSet(ParticipantHandle handle);
  // The leg of dialogId answered: the other forks become stale.
  virtual void onForkedLegConnected(const resip::DialogId& dialogId);
  // A further fork got the answer to the call's offer: it takes over what
  // the first leg made for that offer.
  void onForkAnswered(RemoteParticipant& fork);
  virtual bool isUACConnected() const;
  virtual bool isStaleForkedLeg(const resip::DialogId& dialogId) const;
  virtual void onTrying(resip::AppDialogSetHandle h, const resip::SipMessage& msg);
  virtual void onNonDialogCreatingProvisional(resip::AppDialogSetHandle h,
                                              const resip::SipMessage& msg);

  // The account profile of the call: the dialog layer's, else the one given
  // at construction, else the default outgoing account's.
  std::shared_ptr<ConversationProfile> getConversationProfile();
  uint32_t forkSelectMode() const;
  // The handle the host knows an outgoing call by: its first leg's (0 for
  // incoming calls). The fork that answers takes it over.
  ParticipantHandle callHandle() const;
  // Whether the set's INVITE went out (the dialog layer holds the set).
  bool isBound() const;
  void provideOfferToSession(const resip::SdpContents& offer, resip::InviteSessionHandle session,
                             bool postOfferAccept);
  void provideAnswerToSession(const resip::SdpContents& answer, resip::InviteSessionHandle session,
                              bool postAnswerAccept, bool postAnswerAlert);
  // 200 to a server INVITE session, with whatever answer it already gave.
  void accept(resip::InviteSessionHandle session);
  // A leg's destructor: forgets it; an unanswered set without legs ends.
  void removeDialog(const resip::DialogId& dialogId);
  void sendInvite(std::shared_ptr<resip::SipMessage> invite);

 protected:
  // Deletes a first outgoing leg that never got a dialog.
  ~RemoteParticipantDialogSet() override;

 private:
  static void provideSdpToSession(bool isOffer, const resip::SdpContents& sdp,
                                  resip::InviteSessionHandle session, bool postAccept,
                                  bool postAlert);

  // Silences the first leg when a further fork took the call over.
  void handOverCall(RemoteParticipant& winner);

  // Checked against the dialog usage manager's thread (ownerThread).
  std::map<resip::DialogId, RemoteParticipant*> mDialogs VLTO_GUARDED_BY(ownerThread());
  ConversationManager& mConversationManager;
  // The leg made before the INVITE was sent; null for incoming calls and
  // once that leg is gone.
  RemoteParticipant* mUacOriginalParticipant VLTO_GUARDED_BY(ownerThread()) = nullptr;
  ParticipantHandle mCallHandle VLTO_GUARDED_BY(ownerThread()) = 0;
  const uint32_t mForkSelectMode;
  const std::shared_ptr<ConversationProfile> mStoredProfile;
  // The dialog of the forked leg that answered; empty until then.
  resip::DialogId mConnectedDialogId VLTO_GUARDED_BY(ownerThread());
  uint32_t mNumDialogs VLTO_GUARDED_BY(ownerThread()) = 0;
};

}  // namespace recon
