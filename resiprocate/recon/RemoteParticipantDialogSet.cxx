/*
 * Maps every dialog that one INVITE produces to a call leg and settles which leg carries the call
 * when the INVITE forks. For an outgoing call the first leg exists before the INVITE is sent;
 * createAppDialog gives it the first dialog and makes new legs for later ones. When a leg answers,
 * onForkedLegConnected records its dialog id, moves the host's handle to it if needed and,
 * depending on the fork-select mode, destroys the others. That recorded id then decides which
 * dialogs are stale and silences later set-level provisionals. Local SDP reaches a session before
 * any 180 or 200 that follows from it.
 */
#include "recon/RemoteParticipantDialogSet.hxx"

#include <vector>

#include "dum/AppDialog.hxx"
#include "dum/ServerInviteSession.hxx"
#include "recon/ConversationManager.hxx"
#include "recon/ConversationProfile.hxx"
#include "recon/RemoteParticipant.hxx"
#include "recon/UserAgent.hxx"
#include "rutil/Logger.hxx"
#include "stack/SdpContents.hxx"
#include "stack/SipMessage.hxx"

namespace recon {

namespace {

// The id the dialog layer gives the dialog msg makes: this set's id and the
// peer's tag (RFC 3261 section 12).
resip::DialogId dialogIdOf(const resip::DialogSetId& dialogSetId, const resip::SipMessage& msg) {
  // The peer is the To side of a response to our INVITE and the From side of an INVITE we receive.
  // Two 180s with To tags "a" and "b" thus give two ids within the same set, one per fork. A peer
  // that sends no tag gets an empty one.
  const resip::NameAddr& peer =
      msg.isResponse() ? msg.header(resip::h_To) : msg.header(resip::h_From);
  return resip::DialogId(dialogSetId,
                         peer.exists(resip::p_tag) ? peer.param(resip::p_tag) : resip::Data());
}

}  // namespace

RemoteParticipantDialogSet::RemoteParticipantDialogSet(ConversationManager& conversationManager,
                                                       uint32_t forkSelectMode,
                                                       std::shared_ptr<ConversationProfile> profile)
    : resip::AppDialogSet(conversationManager.getUserAgent()->getDialogUsageManager()),
      mConversationManager(conversationManager),
      mForkSelectMode(forkSelectMode),
      mStoredProfile(std::move(profile)) {
  InfoLog(<< "RemoteParticipantDialogSet created.");
}

RemoteParticipantDialogSet::~RemoteParticipantDialogSet() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // mNumDialogs is never decremented, so zero means no dialog was ever made, not that all have
  // gone. A first leg that did get a dialog is not deleted here.
  if (mNumDialogs == 0 && mUacOriginalParticipant != nullptr) {
    // The INVITE never made a dialog: the first leg is ours to delete.
    RemoteParticipant* leg = mUacOriginalParticipant;
    // Cleared before the delete, because the leg's destructor calls back into removeDialog and
    // must not find a pointer to itself here.
    mUacOriginalParticipant = nullptr;
    delete leg;
  }
  InfoLog(<< "RemoteParticipantDialogSet destroyed");
}

// --- resip::AppDialogSet ---

resip::AppDialog* RemoteParticipantDialogSet::createAppDialog(const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // The count before this dialog: 0 for the first, 1 for the second. mNumDialogs itself then
  // serves as the leg number in the log below.
  const uint32_t before = mNumDialogs++;
  const resip::DialogId dialogId = dialogIdOf(getDialogSetId(), msg);
  // The first dialog of an outgoing call belongs to the leg the host already knows, so no new leg
  // is made. An incoming call has no such leg and continues below even for its first dialog.
  if (mUacOriginalParticipant != nullptr && before == 0) {
    mDialogs[dialogId] = mUacOriginalParticipant;
    return mUacOriginalParticipant;
  }
  const ParticipantHandle handle = mConversationManager.getNewParticipantHandle();
  RemoteParticipant* leg = mConversationManager.createRemoteParticipantInstance(
      handle, mDum, *this, /*isInitialOutgoingLeg=*/false);
  // Only outgoing calls have a call handle, so a leg made for an incoming INVITE is not marked as
  // forked.
  if (mCallHandle != 0) {
    InfoLog(<< "Forking occurred for original UAC participant handle=" << mCallHandle
            << " this is leg number " << mNumDialogs << " new handle=" << handle);
    leg->setForkedLeg();
  }
  mDialogs[dialogId] = leg;
  return leg;
}

std::shared_ptr<resip::UserProfile> RemoteParticipantDialogSet::selectUASUserProfile(
    const resip::SipMessage& request) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  UserAgent* userAgent = mConversationManager.getUserAgent();
  return userAgent != nullptr ? userAgent->getIncomingConversationProfile(request) : nullptr;
}

// --- Legs ---

RemoteParticipant* RemoteParticipantDialogSet::createUACOriginalRemoteParticipant(
    ParticipantHandle handle) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  mUacOriginalParticipant = mConversationManager.createRemoteParticipantInstance(
      handle, mDum, *this, /*isInitialOutgoingLeg=*/true);
  // Kept apart from the leg's own handle: it stays the call's handle after the first leg is gone,
  // and handOverCall gives it to the fork that answers.
  mCallHandle = handle;
  return mUacOriginalParticipant;
}

void RemoteParticipantDialogSet::endDialogSet(ParticipantHandle handle) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  resip::AppDialogSet::end();
  // The legs are copied out first, since a leg that is deleted erases its map entry through
  // removeDialog, which would invalidate an iterator over mDialogs.
  std::vector<RemoteParticipant*> legs;
  for (const auto& [dialogId, leg] : mDialogs) {
    legs.push_back(leg);
  }
  // The first leg hears it too before any fork made it a dialog.
  if (mUacOriginalParticipant != nullptr && mNumDialogs == 0) {
    legs.push_back(mUacOriginalParticipant);
  }
  for (RemoteParticipant* leg : legs) {
    leg->onDialogSetEnded();
    // The leg the caller named is told of the end but not destroyed here; its related forks are.
    if (leg->getParticipantHandle() != handle) {
      InfoLog(<< "Ending Participant=" << handle
              << " with related dialogs, ending conversations for related participant="
              << leg->getParticipantHandle());
      leg->destroyParticipant();
    }
  }
}

void RemoteParticipantDialogSet::onForkedLegConnected(const resip::DialogId& dialogId) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Recorded before any leg is destroyed: removeDialog ends the whole set when it runs out of legs
  // and no dialog is connected, and isStaleForkedLeg needs the winner's id.
  mConnectedDialogId = dialogId;
  const auto winner = mDialogs.find(dialogId);
  // If the first leg itself answered, it already has the call's handle and nothing moves. Incoming
  // calls have no handle to move.
  if (winner != mDialogs.end() && winner->second != mUacOriginalParticipant && mCallHandle != 0) {
    handOverCall(*winner->second);
  }
  // Mode 0 and the automatic mode go on to end the other forks; in other modes they stay up. With
  // legs A, B and C and B answering, A and C are destroyed in the first case and kept in the
  // second.
  if (mForkSelectMode != 0 && mForkSelectMode != ConversationManager::kForkSelectAutomatic) {
    return;
  }
  // Collected first for the same reason as in endDialogSet: destroying a leg can change mDialogs.
  std::vector<std::pair<resip::DialogId, RemoteParticipant*>> stale;
  for (const auto& entry : mDialogs) {
    if (entry.first != dialogId) {
      stale.push_back(entry);
    }
  }
  for (const auto& [staleId, leg] : stale) {
    InfoLog(<< "Connected to forked leg " << dialogId << " - stale dialog " << staleId
            << " and related conversation(s) will be ended.");
    leg->destroyParticipant();
  }
}

void RemoteParticipantDialogSet::onForkAnswered(RemoteParticipant& fork) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Nothing moves when the answering fork is the first leg, which made the offer itself, or when
  // that leg no longer exists.
  if (mUacOriginalParticipant != nullptr && mUacOriginalParticipant != &fork) {
    fork.takeOverOffer(*mUacOriginalParticipant);
  }
}

// The host knows the call by its first leg's handle only: the fork that
// answered takes that handle over, and the first leg ends unheard.
void RemoteParticipantDialogSet::handOverCall(RemoteParticipant& winner) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // The first leg may already have been removed; the winner takes the handle over either way.
  if (mUacOriginalParticipant != nullptr) {
    mUacOriginalParticipant->silence();
  }
  winner.takeOverCall(mCallHandle);
}

bool RemoteParticipantDialogSet::isUACConnected() const {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // A dialog id without a Call-ID stands for "nobody answered yet", the value the member starts
  // with.
  return !mConnectedDialogId.getCallId().empty();
}

bool RemoteParticipantDialogSet::isStaleForkedLeg(const resip::DialogId& dialogId) const {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Before an answer no leg is stale; afterwards each dialog but the connected one is.
  return isUACConnected() && dialogId != mConnectedDialogId;
}

// --- Set-level provisional responses ---

void RemoteParticipantDialogSet::onTrying(resip::AppDialogSetHandle, const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // A provisional that arrives after the answer, or for a call without a first leg, is not news
  // for the host.
  if (isUACConnected() || mUacOriginalParticipant == nullptr) {
    return;
  }
  InfoLog(<< "onTrying: handle=" << mCallHandle << ", " << msg.brief());
  // The leg's own handle only decides whether to report; the handle reported is the call's.
  if (mUacOriginalParticipant->getParticipantHandle() != 0) {
    mConversationManager.onParticipantProceeding(mCallHandle, msg);
  }
}

void RemoteParticipantDialogSet::onNonDialogCreatingProvisional(resip::AppDialogSetHandle,
                                                                const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (isUACConnected() || mUacOriginalParticipant == nullptr) {
    return;
  }
  InfoLog(<< "onNonDialogCreatingProvisional: handle=" << mCallHandle << ", " << msg.brief());
  if (mUacOriginalParticipant->getParticipantHandle() != 0) {
    mConversationManager.onParticipantAlerting(mCallHandle, msg);
  }
}

// --- Profile ---

std::shared_ptr<ConversationProfile> RemoteParticipantDialogSet::getConversationProfile() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (std::shared_ptr<resip::UserProfile> profile = getUserProfile()) {
    // The cast yields null when the dialog layer's profile is not a ConversationProfile, so
    // callers must be ready for a null result.
    return std::dynamic_pointer_cast<ConversationProfile>(profile);
  }
  if (mStoredProfile) {
    DebugLog(<< "RemoteParticipantDialogSet::getConversationProfile: using locally stored "
                "ConversationProfile for UAC");
    return mStoredProfile;
  }
  DebugLog(<< "RemoteParticipantDialogSet::getConversationProfile: no locally stored "
              "ConversationProfile, falling back to default for UAC");
  UserAgent* userAgent = mConversationManager.getUserAgent();
  return userAgent != nullptr ? userAgent->getDefaultOutgoingConversationProfile() : nullptr;
}

uint32_t RemoteParticipantDialogSet::forkSelectMode() const {
  // Needs no thread check, as the mode is const from construction.
  return mForkSelectMode;
}

ParticipantHandle RemoteParticipantDialogSet::callHandle() const {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  return mCallHandle;
}

bool RemoteParticipantDialogSet::isBound() const {
  // The set id has a Call-ID only once the dialog layer has assigned it.
  return !getDialogSetId().getCallId().empty();
}

// --- Offer and answer ---

void RemoteParticipantDialogSet::provideSdpToSession(bool isOffer, const resip::SdpContents& sdp,
                                                     resip::InviteSessionHandle session,
                                                     bool postAccept, bool postAlert) {
  // The session must be valid, which both callers check. The SDP goes in first so that a 180 or
  // 200 sent below can carry it.
  if (isOffer) {
    session->provideOffer(sdp);
  } else {
    session->provideAnswer(sdp);
  }
  auto* leg = dynamic_cast<RemoteParticipant*>(session->getAppDialog().get());
  if (leg != nullptr) {
    leg->onSdpUpdated(isOffer);
  }
  auto* server = dynamic_cast<resip::ServerInviteSession*>(session.get());
  // Only the called side can send 180 or 200, so for a session of an outgoing call the work ends
  // here.
  if (server == nullptr) {
    return;
  }
  if (postAlert) {
    server->provisional(180, true);
  }
  if (postAccept) {
    server->accept(200);
    // Only a leg still in Connecting moves to Accepted; one in a later state is not set back.
    if (leg != nullptr && leg->state() == RemoteParticipant::Connecting) {
      leg->stateTransition(RemoteParticipant::Accepted);
    }
  }
}

void RemoteParticipantDialogSet::provideOfferToSession(const resip::SdpContents& offer,
                                                       resip::InviteSessionHandle session,
                                                       bool postOfferAccept) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (session.isValid() && !session->isTerminated()) {
    provideSdpToSession(true, offer, session, postOfferAccept, false);
  }
}

void RemoteParticipantDialogSet::provideAnswerToSession(const resip::SdpContents& answer,
                                                        resip::InviteSessionHandle session,
                                                        bool postAnswerAccept,
                                                        bool postAnswerAlert) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (session.isValid() && !session->isTerminated()) {
    provideSdpToSession(false, answer, session, postAnswerAccept, postAnswerAlert);
  }
}

void RemoteParticipantDialogSet::accept(resip::InviteSessionHandle session) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (!session.isValid()) {
    return;
  }
  if (auto* server = dynamic_cast<resip::ServerInviteSession*>(session.get())) {
    server->accept(200);
  }
}

void RemoteParticipantDialogSet::removeDialog(const resip::DialogId& dialogId) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  const auto found = mDialogs.find(dialogId);
  if (found != mDialogs.end()) {
    // Forgets the first leg as it goes, so that later calls do not reach a deleted object.
    if (found->second == mUacOriginalParticipant) {
      mUacOriginalParticipant = nullptr;
    }
    mDialogs.erase(found);
  }
  // With an answer on record the set is not ended from here, even when its last leg goes.
  if (mDialogs.empty() && !isUACConnected()) {
    resip::AppDialogSet::end();
  }
}

void RemoteParticipantDialogSet::sendInvite(std::shared_ptr<resip::SipMessage> invite) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  mDum.send(std::move(invite));
}

}  // namespace recon
