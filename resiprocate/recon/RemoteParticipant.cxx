/*
 * Drives one call leg through its SIP session: requests from call control and events from the
 * dialog layer become SDP offers and answers, state changes and reports to the conversation
 * manager. Offers and answers may be ready only later, so their callbacks check that the leg still
 * lives. mState decides what may run at once. A request parked in mPendingRequest is replayed by
 * stateTransition on Connected, and mReOffer tells which re-offer the next answer or refusal
 * settles. Forked legs report under the call's one handle, and the end of a leg is reported at
 * most once.
 */
#include "recon/RemoteParticipant.hxx"

#include <ostream>
#include <utility>

#include "dum/ClientInviteSession.hxx"
#include "dum/DialogUsageManager.hxx"
#include "dum/ServerInviteSession.hxx"
#include "recon/ConversationManager.hxx"
#include "recon/ConversationProfile.hxx"
#include "recon/RemoteParticipantDialogSet.hxx"
#include "rutil/BaseException.hxx"
#include "rutil/Logger.hxx"
#include "stack/SipMessage.hxx"

namespace recon {

namespace {

// RFC 3261 section 21.4.25: a call ended before it was answered.
constexpr unsigned kRequestTerminated = 487;
// The status given when an offer cannot be built locally, where no response from the peer exists
// to take a code from.
constexpr unsigned kServerError = 500;

// The text continues a log line after the handle, hence the leading comma. A reason without a case
// gives an empty string, and the line then ends at the handle.
const char* terminatedReasonText(resip::InviteSessionHandler::TerminatedReason reason) {
  using Reason = resip::InviteSessionHandler::TerminatedReason;
  switch (reason) {
    case Reason::Error:
      return ", ended due to an error";
    case Reason::Timeout:
      return ", ended due to a timeout";
    case Reason::Replaced:
      return ", ended due to being replaced";
    case Reason::LocalBye:
      return ", ended locally via BYE";
    case Reason::RemoteBye:
      return ", received a BYE from peer";
    case Reason::LocalCancel:
      return ", ended locally via CANCEL";
    case Reason::RemoteCancel:
      return ", received a CANCEL from peer";
    case Reason::Rejected:
      return ", received a rejection from peer";
    case Reason::Referred:
      return ", ended due to being reffered";
  }
  return "";
}

// SDP refuses or removes a stream by setting its port to 0, so a video line alone does not mean
// video: "m=video 0" counts as none, and so does a line without a codec.
bool isActiveVideo(const resip::SdpContents::Session::Medium& medium) {
  return medium.name() == "video" && medium.port() != 0 && !medium.codecs().empty();
}

// Seen from the peer's side: with sendonly or inactive it does not take our media, which is how a
// hold is signalled. A stream with port 0 is switched off, not held.
bool isHeldStream(const resip::SdpContents::Session::Medium& medium) {
  return medium.port() != 0 && (medium.exists("inactive") || medium.exists("sendonly"));
}

// 0 stands for "no status": msg is null or is a request. A call refused with 486 gives 486, one
// ended by the peer's BYE gives 0.
unsigned statusOf(const resip::SipMessage* msg) {
  return msg != nullptr && msg->isResponse() ? msg->header(resip::h_StatusLine).statusCode() : 0;
}

}  // namespace

// --- VideoUpgradeNotifCmd ---

RemoteParticipant::VideoUpgradeNotifCmd::VideoUpgradeNotifCmd(
    ConversationManager& conversationManager, ParticipantHandle handle, bool withVideo,
    bool upgraded)
    : mConversationManager(conversationManager),
      mHandle(handle),
      mWithVideo(withVideo),
      mUpgraded(upgraded) {}

// The leg may be gone by the time the command runs, so it works from the handle and the two flags
// copied when it was posted and does not touch the leg.
void RemoteParticipant::VideoUpgradeNotifCmd::executeCommand() {
  mConversationManager.onVideoUpgraded(mHandle, mWithVideo, mUpgraded);
}

std::ostream& RemoteParticipant::VideoUpgradeNotifCmd::encode(std::ostream& str) const {
  return str << " VideoUpgradeNotifCmd: ";
}

// --- Life ---

std::string RemoteParticipant::stateName(uint32_t state) {
  switch (state) {
    case Connecting:
      return "Connecting";
    case Accepted:
      return "Accepted";
    case Connected:
      return "Connected";
    case Redirecting:
      return "Redirecting";
    case Holding:
      return "Holding";
    case Unholding:
      return "Unholding";
    case Replacing:
      return "Replacing";
    case PendingOODRefer:
      return "PendingOODRefer";
    case Terminating:
      return "Terminating";
    default:
      return "Unknown: " + std::to_string(state);
  }
}

RemoteParticipant::RemoteParticipant(ParticipantHandle handle,
                                     ConversationManager& conversationManager,
                                     resip::DialogUsageManager& dum,
                                     RemoteParticipantDialogSet& dialogSet)
    : Participant(handle, kRemoteParticipant, conversationManager),
      resip::AppDialog(dum),
      mDum(dum),
      mDialogSet(dialogSet) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Gives the leg its account's settings from the start; initiateRemoteCall and accept apply a
  // profile again when the call is really placed or taken.
  mMediaSettings.applyConversationProfile(mDialogSet.getConversationProfile());
}

RemoteParticipant::~RemoteParticipant() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // mDialogId is filled in by onNewSession. A leg that never got a session has an empty Call-ID
  // here and nothing to remove under it.
  if (!mDialogId.getCallId().empty()) {
    mDialogSet.removeDialog(mDialogId);
  }
  InfoLog(<< "RemoteParticipant destroyed, handle=" << mHandle);
  // Every call the host knows ends with exactly one end report, and every
  // transfer with one outcome.
  reportTerminated(0, nullptr);
  abandonTransfer();
  // Must happen before the base destructor runs, which would tell the manager of the destruction
  // of any handle that is not 0.
  if (mForkedLeg) {
    setHandle(0);  // a fork's own handle never reaches the host
  }
}

resip::InviteSessionHandle RemoteParticipant::getInviteSessionHandle() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  return mInviteSessionHandle;
}

void RemoteParticipant::insertDtmfAsRtp(const DtmfRequest&) {}

void RemoteParticipant::renegotiateTimerTick() {}

std::string RemoteParticipant::getCallStats() {
  return std::string();
}

// --- Reporting ---

ParticipantHandle RemoteParticipant::reportedHandle() const {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Tested before the fork flag: a silenced leg stays silent even when it is a fork, and would
  // otherwise speak for the whole call.
  if (mHandle == 0) {
    return 0;
  }
  // A fork has a handle of its own that the host never saw, so its events carry the call's handle.
  // With call 201 and fork 202, the fork reports as 201.
  return mForkedLeg ? mDialogSet.callHandle() : mHandle;
}

// Reports the end of the leg at most once. Dialog layer events, failed offers and the destructor
// can all arrive here for the same leg; the status of the first one stands and the later ones
// return.
void RemoteParticipant::reportTerminated(unsigned statusCode, const resip::SipMessage* msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (mTerminationReported) {
    return;
  }
  // Set before anything is reported, so that a call back into this leg finds its end already dealt
  // with.
  mTerminationReported = true;
  // An open hold request is closed first, so that the host gets its hold report before it hears
  // that the call is over.
  abandonHoldRequest(-1);
  // A fork that did not take the call over ends without the host.
  if (mForkedLeg || reportedHandle() == 0) {
    return;
  }
  mConversationManager.onParticipantTerminated(mHandle, statusCode, msg);
  dropPendingTransfer();
}

void RemoteParticipant::setForkedLeg() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  mForkedLeg = true;
}

void RemoteParticipant::takeOverCall(ParticipantHandle callHandle) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "forked leg handle=" << mHandle << " takes over call handle=" << callHandle);
  // Cleared before the handle changes: from here on reportedHandle gives the leg's own handle,
  // which becomes the call's, and no longer asks the dialog set.
  mForkedLeg = false;
  setHandle(callHandle);
}

// The answer that reached this fork belongs to the offer the first leg sent, so the fork needs
// that leg's settings, local SDP and video flag before it applies the answer. The SDP object is
// shared between both legs; setLocalSdp replaces the object instead of changing it, so a later
// offer of one leg does not alter the other's.
void RemoteParticipant::takeOverOffer(RemoteParticipant& offerer) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  VLTO_DCHECK_RUN_ON(&offerer.ownerThread());
  InfoLog(<< "forked leg handle=" << mHandle
          << " takes over the offer of handle=" << offerer.mHandle);
  mMediaSettings = offerer.mMediaSettings;
  mLocalSdp = offerer.mLocalSdp;
  mHasVideo = offerer.mHasVideo;
  adoptOfferMedia(offerer);
}

// Called last by takeOverOffer, when the settings, the local SDP and the video flag are already
// those of the offerer. At this level there is no media to move.
void RemoteParticipant::adoptOfferMedia(RemoteParticipant&) {}

// Cuts the leg off from the host. With handle 0 reportedHandle gives 0 and the reports that depend
// on it are skipped; the SIP session itself goes on until it is ended separately.
void RemoteParticipant::silence() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "silencing leg handle=" << mHandle);
  setHandle(0);
}

// Change the state through this method, not by writing mState: arriving in Connected is what runs
// the request parked in mPendingRequest. No transition is refused here, so the callers check the
// old state where it matters, as onAnswer does for Terminating.
void RemoteParticipant::stateTransition(State state) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "RemoteParticipant::stateTransition of handle=" << mHandle
          << " to state=" << stateName(state));
  mState = state;
  if (state != Connected || mPendingRequest.type == None) {
    return;
  }
  const PendingRequestType pending = mPendingRequest.type;
  // Cleared before the replay: hold() returns without sending anything when it finds Hold still
  // parked, and unhold() does the same for Unhold. Only the type is reset, so the destination and
  // the modes are still there for the redirect calls below.
  mPendingRequest.type = None;
  // mState is already Connected here, which hold and unhold need in order to send at once. They
  // move it on to Holding or Unholding, so after stateTransition(Connected) a caller may find
  // another state than Connected.
  switch (pending) {
    case Hold:
      hold();
      break;
    case Unhold:
      unhold();
      break;
    case Redirect:
      redirect(mPendingRequest.destination, mPendingRequest.redirectCode,
               mPendingRequest.referMode);
      break;
    case RedirectTo:
      redirectToParticipant(mPendingRequest.destinationSession, mPendingRequest.referMode);
      break;
    case None:
      break;
  }
}

RemoteParticipant::State RemoteParticipant::state() const {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  return mState;
}

bool RemoteParticipant::hasVideo() const {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  return mHasVideo;
}

const resip::Data& RemoteParticipant::nonce() const {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  return mNonce;
}

bool RemoteParticipant::isOnAccount(uint32_t accId) const {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // A leg without a profile belongs to no account.
  return mMediaSettings.profile != nullptr && mMediaSettings.profile->accId() == accId;
}

// True only for an incoming call that still waits for its final answer. The state Connecting does
// not tell this by itself, since an ICE restart or a video upgrade offered by the peer puts a
// running call back into it.
bool RemoteParticipant::isServerSessionNotAccepted() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (!mInviteSessionHandle.isValid()) {
    return false;
  }
  return dynamic_cast<resip::ServerInviteSession*>(mInviteSessionHandle.get()) != nullptr &&
         !mInviteSessionHandle->isAccepted();
}

bool RemoteParticipant::localHold() const {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  return mLocalAudioHold && mLocalVideoHold;
}

// --- Outgoing call ---

void RemoteParticipant::initiateRemoteCall(const resip::NameAddr& destination, bool withVideo,
                                           std::shared_ptr<ConversationProfile> callingProfile,
                                           CallMediaSettings::HeaderList extraHeaders,
                                           std::string displayName) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // The dialog set's profile may be null as well, which is why callingProfile is tested again
  // before inviteWithoutOffer is read.
  if (!callingProfile) {
    DebugLog(<< "initiateRemoteCall: no callingProfile supplied, calling "
                "mDialogSet.getConversationProfile()");
    callingProfile = mDialogSet.getConversationProfile();
  }
  mMediaSettings.videoEnabled = withVideo;
  mMediaSettings.extraHeaders = std::move(extraHeaders);
  mMediaSettings.displayName = std::move(displayName);
  mMediaSettings.applyConversationProfile(callingProfile);
  setHasVideo(withVideo);
  WarningLog(<< "invite handle:" << mHandle << " withVideo:" << withVideo
             << " prefIP:" << mMediaSettings.preferredLocalIp);
  // An INVITE without SDP leaves the offer to the peer. It arrives through onOffer and is answered
  // there, so no local offer is built now.
  if (callingProfile && callingProfile->inviteWithoutOffer) {
    sendInvite(destination, nullptr);
    return;
  }
  // The offer may be ready only after the leg is gone, so the callback checks the token before it
  // uses this. The destination is captured by value, because the caller's reference need not last
  // that long.
  const std::weak_ptr<bool> alive = aliveToken();
  buildSdpOffer([this, alive, destination](bool ok, const resip::SdpContents& offer) {
    if (alive.expired()) {
      WarningLog(<< "handle no longer valid");
      return;
    }
    onInitialOfferBuilt(ok, offer, destination);
  });
}

void RemoteParticipant::onInitialOfferBuilt(bool ok, const resip::SdpContents& offer,
                                            const resip::NameAddr& destination) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (mState == Terminating) {
    return;  // hung up while the offer was being built
  }
  if (!ok) {
    ErrLog(<< "failed to create offer, aborting");
    // The end is reported with its status before the leg is destroyed: the report that comes with
    // the destruction then finds it done and cannot replace the 500.
    reportTerminated(kServerError, nullptr);
    mConversationManager.destroyParticipant(mHandle);
    return;
  }
  sendInvite(destination, &offer);
}

void RemoteParticipant::sendInvite(const resip::NameAddr& destination,
                                   const resip::SdpContents* offer) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  std::shared_ptr<resip::SipMessage> invite =
      mDum.makeInviteSession(destination, mMediaSettings.profile, offer, &mDialogSet);
  // The INVITE is built but not sent yet. Changes to its headers have to be made before
  // mDialogSet.sendInvite hands it on.
  for (const auto& [name, value] : mMediaSettings.extraHeaders) {
    invite->addHeaderByName(name, value);
  }
  if (!mMediaSettings.displayName.empty()) {
    invite->header(resip::h_From).displayName() = resip::Data(mMediaSettings.displayName);
  }
  mDialogSet.sendInvite(invite);
  mInviteTransactionId = invite->getTransactionId();
  mCallId = invite->header(resip::h_CallId);
  // The argument is true for our own SDP; onAnswer and onRemoteSdpChanged pass false for the
  // peer's. Without an offer there is no local SDP to announce yet.
  if (offer != nullptr) {
    onSdpUpdated(true);
  }
  // A hold asked for before the call was placed went into this offer.
  if (mPendingRequest.type == Hold || mPendingRequest.type == Unhold) {
    // Left in place, it would go out a second time as a re-offer as soon as the call reaches
    // Connected. A parked transfer is not touched.
    mPendingRequest.type = None;
  }
}

// --- Call operations ---

void RemoteParticipant::accept(bool withVideo) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  mMediaSettings.videoEnabled = withVideo;
  setHasVideo(withVideo);
  mMediaSettings.applyConversationProfile(mDialogSet.getConversationProfile());
  WarningLog(<< "accept handle:" << mHandle << " withVideo:" << withVideo
             << " prefLocalIP:" << mMediaSettings.preferredLocalIp);
  try {
    if (mState == Connecting && mInviteSessionHandle.isValid()) {
      // An ICE restart or a video upgrade puts a running call into Connecting too, and such a call
      // has nothing left to accept.
      if (!isServerSessionNotAccepted()) {
        return;
      }
      // Whatever was parked while the call was ringing lapses here and does not run when the call
      // connects.
      mPendingRequest.type = None;
      // How the 200 is made depends on how far offer and answer have come. An INVITE without SDP
      // gets our offer in it, an unanswered offer gets its answer, and an answer still being built
      // is waited for. In the last case no SDP is outstanding, as after an alert with early media,
      // and a plain accept is enough.
      if (mOfferRequired) {
        provideOffer(true);
      } else if (mPendingOffer) {
        provideAnswer(*mPendingOffer, true, false);
      } else if (mAnswerInProgress) {
        // The answer an early-media alert asked for is still being built:
        // the 200 follows it.
        mAcceptAfterAnswer = true;
      } else {
        mDialogSet.accept(mInviteSessionHandle);
        stateTransition(Accepted);
      }
      return;
    }
    if (mState == PendingOODRefer) {
      acceptPendingOODRefer();
      return;
    }
    WarningLog(<< "RemoteParticipant::accept called in invalid state: " << mState);
  } catch (const resip::BaseException& e) {
    WarningLog(<< "RemoteParticipant::accept exception: " << e);
  } catch (...) {
    WarningLog(<< "RemoteParticipant::accept unknown exception");
  }
}

void RemoteParticipant::alert(bool earlyMedia) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  try {
    if (mState != Connecting || !mInviteSessionHandle.isValid()) {
      WarningLog(<< "RemoteParticipant::alert called in invalid state: " << mState);
      return;
    }
    if (!isServerSessionNotAccepted()) {
      return;
    }
    // Early media needs the answer in the provisional response, so the offer is answered now, with
    // the alert flag set and the accept flag not. This uses up mPendingOffer: a later accept
    // either waits for the answer or sends the 200 alone.
    if (earlyMedia && mPendingOffer) {
      provideAnswer(*mPendingOffer, false, true);
    } else {
      // The static cast holds because isServerSessionNotAccepted has just confirmed the type with
      // a dynamic cast.
      static_cast<resip::ServerInviteSession*>(mInviteSessionHandle.get())
          ->provisional(180, earlyMedia);
    }
  } catch (const resip::BaseException& e) {
    WarningLog(<< "RemoteParticipant::alert exception: " << e);
  } catch (...) {
    WarningLog(<< "RemoteParticipant::alert unknown exception");
  }
}

void RemoteParticipant::reject(unsigned statusCode) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "reject handle=" << mHandle);
  try {
    if (mState == PendingOODRefer) {
      rejectPendingOODRefer(statusCode);
      return;
    }
    if (mState != Connecting || !mInviteSessionHandle.isValid()) {
      WarningLog(<< "RemoteParticipant::reject called in invalid state: " << mState);
      return;
    }
    // A call that was already accepted can no longer be refused, only ended, so for it the request
    // has no effect.
    if (isServerSessionNotAccepted()) {
      mInviteSessionHandle->reject(static_cast<int>(statusCode));
    }
  } catch (const resip::BaseException& e) {
    WarningLog(<< "RemoteParticipant::reject exception: " << e);
  } catch (...) {
    WarningLog(<< "RemoteParticipant::reject unknown exception");
  }
}

void RemoteParticipant::destroyParticipant() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // The end is already under way, and the session must not be ended a second time.
  if (mState == Terminating) {
    return;
  }
  if (isPendingOODRefer()) {
    rejectPendingOODRefer(kDeclineStatus);  // deletes this leg
    // The leg is gone after the call above, so no member may be used any more; that is also why
    // the state is not changed first.
    return;
  }
  // Set before anything is ended: an offer still being built finds Terminating in its callback and
  // is dropped, and a late answer does not bring the call back to Connected.
  stateTransition(Terminating);
  try {
    // A call made for a REFER keeps the fork mode of the call it came from,
    // so an outgoing call whose INVITE never went out is told by its
    // unbound dialog set.
    if (!mDialogSet.isUACConnected() &&
        (mDialogSet.forkSelectMode() == ConversationManager::kForkSelectAutomatic ||
         !mDialogSet.isBound())) {
      // May delete this leg, so nothing may follow it but the return.
      endUnansweredCall();
      return;
    }
    // With a session the leg ends its own dialog. Without one there is no dialog to end yet, and
    // the whole dialog set is ended instead.
    if (mInviteSessionHandle.isValid()) {
      endReferSubscription();
      mInviteSessionHandle->end();
    } else {
      mDialogSet.end();
    }
  } catch (const resip::BaseException& e) {
    WarningLog(<< "RemoteParticipant::destroyParticipant exception: " << e);
  } catch (...) {
    WarningLog(<< "RemoteParticipant::destroyParticipant unknown exception");
  }
}

void RemoteParticipant::endUnansweredCall() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (mDialogSet.isBound()) {
    // The dialog layer cancels the INVITE (once a provisional came, RFC
    // 3261 section 9.1) and ends every fork.
    mDialogSet.endDialogSet(mHandle);
    // No report is made here. It follows when the dialog layer has ended the call, through
    // onTerminated or onDialogSetEnded.
    return;
  }
  // The INVITE never went out: nothing is left behind. This deletes the leg.
  reportTerminated(kRequestTerminated, nullptr);
  // Comes last because the leg does not survive it; the report above needs the handle and the
  // manager while the leg still exists.
  mDialogSet.destroy();
}

// The end of the dialog set brings no SIP message for the leg, so 487 is reported. When
// onTerminated has already reported a final response, that status stands and this report does
// nothing.
void RemoteParticipant::onDialogSetEnded() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  stateTransition(Terminating);
  reportTerminated(kRequestTerminated, nullptr);
}

// Asks canAcceptSdp about the offer of a ringing call. When there is no offer to judge, because
// the INVITE had no SDP or the offer is already being answered, the result is true.
bool RemoteParticipant::canAcceptIncomingCall() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  try {
    if (mState == Connecting && isServerSessionNotAccepted() && mPendingOffer) {
      return canAcceptSdp(*mPendingOffer);
    }
  } catch (...) {
    WarningLog(<< "RemoteParticipant::canAcceptIncomingCall unknown exception");
  }
  return true;
}

void RemoteParticipant::setHasVideo(bool hasVideo) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (hasVideo == mHasVideo) {
    return;
  }
  mHasVideo = hasVideo;
  InfoLog(<< "setHasVideo handle=" << mHandle << " hasVideo:" << hasVideo);
}

// --- Hold ---

// The local hold flags say what the host asked for last; the hold in force
// is what the peer took. Every request ends in one report of the hold in
// force: on the answer to its re-offer, on its refusal (with the status),
// on the end of the call (-1), or at once when nothing needs to be sent.

void RemoteParticipant::setLocalHold(bool hold) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Compared with what was asked for last, not with the hold in force: a resume asked for while
  // the re-offer of the hold is still out is a change and goes on to unhold().
  if (hold != localHold()) {
    hold ? this->hold() : unhold();
    return;
  }
  // The same wish again while a request is open needs no report of its own, since the open request
  // will bring one.
  const bool requestOpen = mReOffer == ReOffer::Hold || mReOffer == ReOffer::Unhold ||
                           mPendingRequest.type == Hold || mPendingRequest.type == Unhold;
  if (!requestOpen) {
    finishHoldReOffer(0);  // already so
  }
}

// Sends the hold, parks it, or cancels a resume that is still parked. Example: the re-offer of a
// hold is out (Holding) and the host resumes, which parks Unhold. If the host now holds again,
// dropping the parked Unhold is enough: the hold already under way is what is wanted, and its
// answer brings the report.
void RemoteParticipant::hold() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Set even when nothing can be sent yet, so that setLocalHold compares the next request with the
  // newest wish.
  mLocalAudioHold = mLocalVideoHold = true;
  InfoLog(<< "RemoteParticipant::hold request: handle=" << mHandle);
  try {
    switch (mPendingRequest.type) {
      case Unhold:
        mPendingRequest.type = None;
        // With no re-offer out, no answer will come to carry the report, so it is given here.
        // Otherwise the answer or the refusal of that re-offer brings it.
        if (mReOffer == ReOffer::None) {
          finishHoldReOffer(0);  // the resume never went out
        }
        return;
      case Hold:
        return;
      case None:
        break;
      default:
        WarningLog(<< "RemoteParticipant::hold error: request already pending");
        return;
    }
    if (mState == Connected && mInviteSessionHandle.isValid()) {
      reOffer(ReOffer::Hold);
      stateTransition(Holding);
    } else {
      // Sent when the call next reaches Connected, or taken into the first offer if the INVITE has
      // not gone out yet.
      mPendingRequest.type = Hold;
    }
  } catch (const resip::BaseException& e) {
    WarningLog(<< "RemoteParticipant::hold exception: " << e);
  } catch (...) {
    WarningLog(<< "RemoteParticipant::hold unknown exception");
  }
}

// The mirror of hold(). When called in Holding it parks itself: the answer to the hold makes
// onAnswer report the hold, and the change to Connected that follows sends the resume, which is
// then reported by its own answer.
void RemoteParticipant::unhold() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  mLocalAudioHold = mLocalVideoHold = false;
  InfoLog(<< "RemoteParticipant::unhold request: handle=" << mHandle);
  try {
    switch (mPendingRequest.type) {
      case Hold:
        mPendingRequest.type = None;
        if (mReOffer == ReOffer::None) {
          finishHoldReOffer(0);  // the hold never went out
        }
        return;
      case Unhold:
        return;
      case None:
        break;
      default:
        WarningLog(<< "RemoteParticipant::unhold error: request already pending");
        return;
    }
    if (mState == Connected && mInviteSessionHandle.isValid()) {
      reOffer(ReOffer::Unhold);
      stateTransition(Unholding);
    } else {
      mPendingRequest.type = Unhold;
    }
  } catch (const resip::BaseException& e) {
    WarningLog(<< "RemoteParticipant::unhold exception: " << e);
  } catch (...) {
    WarningLog(<< "RemoteParticipant::unhold unknown exception");
  }
}

void RemoteParticipant::finishHoldReOffer(int code) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Reports what is in force, not what was asked for. A hold refused with 488 on a call that was
  // not held gives local hold false with code 488; code 0 means that the request was carried out
  // or needed nothing.
  if (reportedHandle() != 0) {
    mConversationManager.onHoldStateChanged(reportedHandle(), mLocalHoldInForce, remoteHeld(),
                                            code);
  }
}

// Closes a hold request that cannot succeed any more, because its re-offer failed or the call
// ends, with a single report. Without an open request it does nothing, so callers need not check
// first.
void RemoteParticipant::abandonHoldRequest(int code) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  const bool reOfferOut = mReOffer == ReOffer::Hold || mReOffer == ReOffer::Unhold;
  // Both can be true at once. If a hold's re-offer is out with a resume parked behind it and the
  // peer answers 488, the re-offer is closed and reported but the resume stays parked, and the
  // return to Connected in reOfferFailed sends it. If the call is ending, the parked request goes
  // too.
  const bool deferred = mPendingRequest.type == Hold || mPendingRequest.type == Unhold;
  if (!reOfferOut && !deferred) {
    return;
  }
  if (reOfferOut) {
    mReOffer = ReOffer::None;
  }
  // A transfer waiting behind the hold stays, for its own report.
  if (deferred && (!reOfferOut || mState == Terminating)) {
    mPendingRequest.type = None;
  }
  if (mPendingRequest.type == None) {
    // Nothing more is asked for: a later request starts from the hold in
    // force.
    mLocalAudioHold = mLocalVideoHold = mLocalHoldInForce;
  }
  finishHoldReOffer(code);
}

// --- Re-offers ---

bool RemoteParticipant::canReOffer() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // A parked request has the next turn, so no other re-offer may slip in before it.
  return mPendingRequest.type == None && mState == Connected && mInviteSessionHandle.isValid();
}

void RemoteParticipant::reOffer(ReOffer kind) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Recorded before the offer is built: when the build fails, onOfferBuilt must see that this was
  // a re-offer, or it would end the running call.
  mReOffer = kind;
  provideOffer(false);
}

// Settles a re-offer that was refused, timed out or could not be built: the call goes back to what
// was in force before, and the host is told what that is.
void RemoteParticipant::reOfferFailed(int code) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Kept in a local because abandonHoldRequest clears mReOffer, while the tests below still need
  // the kind.
  const ReOffer failed = mReOffer;
  if (failed == ReOffer::Hold || failed == ReOffer::Unhold) {
    abandonHoldRequest(code);
  }
  mReOffer = ReOffer::None;
  if (failed == ReOffer::Video || mVideoUpgradeOfferSent) {
    // The video change did not happen: the host hears the video in force.
    mVideoUpgradeRequested = mVideoDowngradeRequested = false;
    // Set back to the video in force, so that a later offer, say for a hold, does not carry the
    // failed change along.
    mMediaSettings.videoEnabled = mHasVideo;
    mVideoUpgradeOfferSent = false;
    if (reportedHandle() != 0) {
      mConversationManager.postCommand(std::make_unique<VideoUpgradeNotifCmd>(
          mConversationManager, reportedHandle(), mHasVideo, true));
    }
  }
  // A rejected offer that was no re-offer leaves the state alone, and a call that is ending must
  // not return to Connected. The change also runs a request that was parked behind the failed one.
  if (failed != ReOffer::None && mState != Terminating) {
    stateTransition(Connected);
  }
}

// Asks the peer by re-offer to add or remove video. mHasVideo is not changed here: it keeps what
// is in force, which is what reOfferFailed falls back on.
void RemoteParticipant::upgrade(bool withVideo) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (withVideo == mHasVideo) {
    WarningLog(<< "requested to upgrade call with video state which matches actual one:"
               << withVideo);
    return;
  }
  InfoLog(<< "RemoteParticipant::upgrade request handle:" << mHandle << " withVideo:" << withVideo);
  if (withVideo) {
    mVideoUpgradeRequested = true;
  } else {
    mVideoDowngradeRequested = true;
  }
  mMediaSettings.videoEnabled = withVideo;
  try {
    if (canReOffer()) {
      reOffer(ReOffer::Video);
    }
  } catch (const resip::BaseException& e) {
    WarningLog(<< "RemoteParticipant::upgrade exception: " << e);
  } catch (...) {
    WarningLog(<< "RemoteParticipant::upgrade unknown exception");
  }
}

void RemoteParticipant::acceptVideoUpgrade(bool withVideo) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // The offer is answered with either value; withVideo false turns down the video and not the
  // call. onAnswerBuilt then clears mVideoUpgradeOfferPending and takes the call back to
  // Connected.
  mMediaSettings.acceptVideo = withVideo;
  WarningLog(<< "acceptVideoUpgrade handle:" << mHandle << " withVideo:" << withVideo);
  try {
    // A ringing call also waits in Connecting with its offer in mPendingOffer. Only
    // mVideoUpgradeOfferPending shows that the offer is an upgrade, which may be answered without
    // accepting a call.
    if (mState == Connecting && mInviteSessionHandle.isValid() && mPendingOffer &&
        mVideoUpgradeOfferPending) {
      provideAnswer(*mPendingOffer, false, false);
      return;
    }
    WarningLog(<< "RemoteParticipant::acceptVideoUpgrade called in invalid state: " << mState);
  } catch (const resip::BaseException& e) {
    WarningLog(<< "RemoteParticipant::accept exception: " << e);
  } catch (...) {
    WarningLog(<< "RemoteParticipant::accept unknown exception");
  }
}

void RemoteParticipant::reIce() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "reIce handle:" << mHandle);
  if (!canReOffer()) {
    WarningLog(<< "reIce error: request already pending handle:" << mHandle << " state:" << mState
               << " type:" << mPendingRequest.type);
    return;
  }
  mMediaSettings.changedPreferredLocalIp = true;
  reOffer(ReOffer::IceRestart);
  // Keeps other re-offers back while this one is open: a hold asked for now is parked. onAnswer or
  // reOfferFailed brings the call back to Connected.
  stateTransition(Connecting);
}

void RemoteParticipant::setPreferredLocalIpAndReIce(uint32_t accId) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (!isOnAccount(accId)) {
    return;
  }
  // isOnAccount has made sure that the profile is set. The address is stored even when reIce then
  // finds the call busy and sends nothing.
  mMediaSettings.preferredLocalIp = mMediaSettings.profile->preferredLocalIp;
  WarningLog(<< "PrefferedLocalIP: " << mMediaSettings.preferredLocalIp << " handle:" << mHandle);
  reIce();
}

// --- Offer and answer ---

void RemoteParticipant::provideOffer(bool postOfferAccept) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  const std::weak_ptr<bool> alive = aliveToken();
  // With postOfferAccept the offer goes out in the 200 that accepts the call, as for an INVITE
  // without SDP. Re-offers pass false.
  buildSdpOffer([this, alive, postOfferAccept](bool ok, const resip::SdpContents& offer) {
    if (alive.expired()) {
      WarningLog(<< "handle no longer valid");
      return;
    }
    onOfferBuilt(ok, offer, postOfferAccept);
  });
}

void RemoteParticipant::onOfferBuilt(bool ok, const resip::SdpContents& offer,
                                     bool postOfferAccept) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (mState == Terminating) {
    return;
  }
  if (!ok) {
    ErrLog(<< "buildSdpOffer failed");
    // mReOffer separates the two failures: a re-offer leaves a running call to return to, while
    // otherwise the call cannot go on and is reported with 500 and destroyed.
    if (mReOffer != ReOffer::None) {
      // The session never saw this offer: the call goes on as it was.
      reOfferFailed(int(kServerError));
      return;
    }
    reportTerminated(kServerError, nullptr);
    mConversationManager.destroyParticipant(mHandle);
    return;
  }
  mDialogSet.provideOfferToSession(offer, mInviteSessionHandle, postOfferAccept);
  // The request for an offer is met, so a later accept does not build a second one.
  mOfferRequired = false;
}

void RemoteParticipant::provideAnswer(const resip::SdpContents& remoteOffer, bool postAnswerAccept,
                                      bool postAnswerAlert) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // The copy first: remoteOffer may be the pending offer, which goes now.
  // RFC 3264 section 6.1: the offer's directions are answered as they are.
  const resip::SdpContents offer(remoteOffer);
  // Dropped before the answer is built, so that accept, alert and acceptVideoUpgrade cannot answer
  // the same offer twice. From here mAnswerInProgress stands for it.
  mPendingOffer.reset();
  // The peer's hold and SDP are stored before the answer is built, and not in the callback:
  // onOfferInConnectedCall compares the remote hold as soon as this method returns.
  updateRemoteHoldFromSdp(offer);
  setRemoteSdp(offer);
  // The callback keeps this handle, so that the answer goes to the session that received the offer
  // and is dropped when that session has ended.
  const resip::InviteSessionHandle session = getInviteSessionHandle();
  const std::weak_ptr<bool> alive = aliveToken();
  // Set before the build starts, because the callback clears it and may run before buildSdpAnswer
  // returns.
  mAnswerInProgress = true;
  buildSdpAnswer(offer, [this, alive, session, postAnswerAccept, postAnswerAlert](
                            bool ok, const resip::SdpContents& answer) {
    if (alive.expired() || !session.isValid()) {
      WarningLog(<< "handle no longer valid");
      return;
    }
    onAnswerBuilt(ok, answer, session, postAnswerAccept, postAnswerAlert);
  });
}

void RemoteParticipant::onAnswerBuilt(bool ok, const resip::SdpContents& answer,
                                      resip::InviteSessionHandle session, bool postAnswerAccept,
                                      bool postAnswerAlert) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  mAnswerInProgress = false;
  // The host accepted while the answer for early media was still being built. That answer was
  // asked for without an accept, so the accept is added to it now; when postAnswerAccept is set,
  // it is included anyway.
  const bool acceptNow = mAcceptAfterAnswer && !postAnswerAccept;
  mAcceptAfterAnswer = false;
  if (!ok) {
    ErrLog(<< "buildSdpAnswer failed");
    // 488 (Not Acceptable Here) refuses the offer. For an INVITE that is still unanswered it
    // refuses the call; for a re-offer the call goes on with the former session (RFC 3261 section
    // 14.2).
    session->reject(488);
  } else {
    mDialogSet.provideAnswerToSession(answer, session, postAnswerAccept || acceptNow,
                                      postAnswerAlert);
    // The replacing leg has been accepted without asking the host. It waits in Connecting until
    // onConnected or onConnectedConfirmed takes it to Connected.
    if (postAnswerAccept && mState == Replacing) {
      stateTransition(Connecting);
    }
  }
  if (mVideoUpgradeOfferPending) {
    // The peer's video upgrade is answered (or refused): the call goes on.
    mVideoUpgradeOfferPending = false;
    // The state may have changed while the answer was being built. A call that is ending in the
    // meantime must not be set back to Connected.
    if (mState == Connecting) {
      stateTransition(Connected);
    }
  }
}

void RemoteParticipant::setLocalSdp(const resip::SdpContents& sdp) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  mLocalSdp = std::make_shared<resip::SdpContents>(sdp);
}

void RemoteParticipant::setRemoteSdp(const resip::SdpContents& sdp) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (mRemoteSdp.get() != &sdp) {
    mRemoteSdp = std::make_shared<resip::SdpContents>(sdp);
  }
}

void RemoteParticipant::updateRemoteHoldFromSdp(const resip::SdpContents& sdp) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  bool audio = false;
  bool video = false;
  // Starts as true and is narrowed by each active stream, so it means nothing without anyActive:
  // with all ports at 0 the call is not held. Audio sendonly with video at port 0 gives a held
  // call; audio sendonly with video sendrecv does not.
  bool everyActiveHeld = true;
  bool anyActive = false;
  for (const auto& medium : sdp.session().media()) {
    const bool held = isHeldStream(medium);
    (medium.name() == "audio" ? audio : video) = held;
    if (medium.port() != 0) {
      anyActive = true;
      everyActiveHeld = everyActiveHeld && held;
    }
  }
  // An audio-only call is held when its audio is: every stream that is
  // there counts, a missing one does not.
  mRemoteHold = anyActive && everyActiveHeld;
  // The flags for each stream are kept beside mRemoteHold and may differ from it: a call without a
  // video line can be held while its video flag is false.
  setRemoteHold(audio, video);
}

void RemoteParticipant::setRemoteHold(bool audio, bool video) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (audio == mRemoteAudioHold && video == mRemoteVideoHold) {
    return;
  }
  mRemoteAudioHold = audio;
  mRemoteVideoHold = video;
  InfoLog(<< "setRemoteHold handle=" << mHandle << " audio:" << audio << " video:" << video);
}

bool RemoteParticipant::remoteHeld() const {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  return mRemoteHold;
}

bool RemoteParticipant::sdpHasActiveVideo(const resip::SdpContents& sdp) {
  for (const auto& medium : sdp.session().media()) {
    if (isActiveVideo(medium)) {
      return true;
    }
  }
  return false;
}

void RemoteParticipant::setPreferredLocalNetId(const std::string& netId) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  mMediaSettings.preferredLocalNetId = netId;
}

void RemoteParticipant::setPublicSrflxAddr(const std::string& address) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "setPublicSrflxAddr " << address);
  mMediaSettings.publicSrflxAddr = address;
}

// Turns the request that reIce noted into a due ICE restart: changedPreferredLocalIp is cleared
// and iceRestart takes its place until resetIceRestartFlag. The count grows by one each time.
void RemoteParticipant::resetChangedPreferredLocalIpFlag() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  ++mMediaSettings.iceRestartCount;
  mMediaSettings.changedPreferredLocalIp = false;
  mMediaSettings.iceRestart = true;
  InfoLog(<< "reset ChangedPrefferedLocalIP flag");
}

void RemoteParticipant::resetIceRestartFlag() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  mMediaSettings.iceRestart = false;
  InfoLog(<< "reset iceRestart flag");
}

// --- Dialog layer events ---

void RemoteParticipant::onNewSession(resip::ClientInviteSessionHandle h,
                                     resip::InviteSession::OfferAnswerType,
                                     const resip::SipMessage&) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "onNewSession(Client): handle=" << mHandle);
  mInviteSessionHandle = h->getSessionHandle();
  // Kept as a copy, since the destructor takes the leg out of the dialog set by this id and the
  // fork checks ask for it.
  mDialogId = getDialogId();
}

void RemoteParticipant::onNewSession(resip::ServerInviteSessionHandle h,
                                     resip::InviteSession::OfferAnswerType,
                                     const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "onNewSession(Server): handle=" << mHandle << ", " << msg.brief());
  mInviteSessionHandle = h->getSessionHandle();
  mDialogId = getDialogId();
  mCallId = msg.header(resip::h_CallId);
  if (RemoteParticipant* replaced = replacedLeg(msg)) {
    InfoLog(<< "onNewSession(Server): handle=" << mHandle
            << ", to replace handle=" << replaced->getParticipantHandle() << ", " << msg.brief());
    // The replaced leg hands over to this one while it is still alive, and only then is it ended.
    replaced->replaceWithParticipant(msg, *this);
    replaced->destroyParticipant();
    // The offer is answered in the 200 at once: no incoming call for the
    // host, which heard of the relation.
    stateTransition(Replacing);
    // The account check and the report of an incoming call below are skipped. onOffer or
    // onOfferRequired finds Replacing and sends the SDP together with the accept.
    return;
  }
  std::shared_ptr<ConversationProfile> profile =
      std::dynamic_pointer_cast<ConversationProfile>(h->getUserProfile());
  if (!profile) {
    ErrLog(<< "profile is null!");
    // Done before the reject, since the end of the session would otherwise be reported for a call
    // the host never heard of.
    silence();  // the host hears nothing of a call no account took
    resip::WarningCategory warning;
    // 399 is the code for a miscellaneous warning in RFC 3261 section 20.43; the text carries the
    // reason.
    warning.code() = 399;
    warning.hostname() = "localhost";
    warning.text() = "profile not found";
    h->reject(403, &warning);
    return;
  }
  const auto* sdp = dynamic_cast<const resip::SdpContents*>(msg.getContents());
  // An INVITE without SDP counts as one with video: the offer is left to us, so nothing rules
  // video out yet.
  setHasVideo(sdp == nullptr || sdpHasActiveVideo(*sdp));
  if (reportedHandle() != 0) {
    mConversationManager.onIncomingParticipant(reportedHandle(), msg, false, *profile);
  }
}

RemoteParticipant* RemoteParticipant::replacedLeg(const resip::SipMessage& invite) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (!invite.exists(resip::h_Replaces)) {
    return nullptr;
  }
  try {
    // A Replaces that names no call of this user agent is ignored: the
    // INVITE is a call of its own.
    const resip::InviteSessionHandle replaced =
        mDum.findInviteSession(invite.header(resip::h_Replaces)).first;
    // The dialog found may belong to something other than a call leg. The cast then gives null,
    // and the INVITE is treated as a call of its own.
    return replaced.isValid() ? dynamic_cast<RemoteParticipant*>(replaced->getAppDialog().get())
                              : nullptr;
  } catch (const resip::BaseException& e) {
    // A Replaces that cannot be read is handled like one that names no call here, so the caller
    // still gets through.
    WarningLog(<< "unreadable Replaces in " << invite.brief() << ": " << e);
    return nullptr;
  }
}

// Only the state changes here. The end is reported by onTerminated with the status of the
// response, or at the latest by the destructor.
void RemoteParticipant::onFailure(resip::ClientInviteSessionHandle, const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  stateTransition(Terminating);
  InfoLog(<< "onFailure: handle=" << mHandle << ", " << msg.brief());
}

void RemoteParticipant::onEarlyMedia(resip::ClientInviteSessionHandle, const resip::SipMessage& msg,
                                     const resip::SdpContents& sdp) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "onEarlyMedia: handle=" << mHandle << ", " << msg.brief());
  // A stale fork must not put its SDP in the place of the leg that has the call.
  if (mDialogSet.isStaleForkedLeg(mDialogId)) {
    return;
  }
  setRemoteSdp(sdp);
  updateRemoteHoldFromSdp(sdp);
  // Runs last, when the remote SDP and the remote hold are those of this response.
  handleAnswer();
}

void RemoteParticipant::onProvisional(resip::ClientInviteSessionHandle,
                                      const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "onProvisional: handle=" << mHandle << ", " << msg.brief());
  if (mDialogSet.isStaleForkedLeg(mDialogId) || reportedHandle() == 0) {
    return;
  }
  mConversationManager.onParticipantAlerting(reportedHandle(), msg);
}

void RemoteParticipant::onConnected(resip::ClientInviteSessionHandle h,
                                    const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "onConnected(Client): handle=" << mHandle << ", " << msg.brief());
  if (mDialogSet.isUACConnected()) {
    DebugLog(<< "ending forked call leg, another leg already answered");
    h->end();
    return;
  }
  // A further fork that answers first takes the call over before it says so.
  mDialogSet.onForkedLegConnected(mDialogId);
  if (reportedHandle() != 0) {
    mConversationManager.onParticipantConnected(reportedHandle(), msg, mHasVideo);
  }
  // Comes after the report: reaching Connected may send a parked hold or transfer at once, and the
  // host should hear of the connection first.
  stateTransition(Connected);
}

void RemoteParticipant::onConnected(resip::InviteSessionHandle, const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "onConnected: handle=" << mHandle << ", " << msg.brief());
  // The host is not told yet. For an incoming call onConnectedConfirmed does that, once the
  // caller's ACK has arrived.
  stateTransition(Connected);
}

void RemoteParticipant::onConnectedConfirmed(resip::InviteSessionHandle,
                                             const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "onConnectedConfirmed: handle=" << mHandle << ", " << msg.brief());
  if (reportedHandle() != 0) {
    mConversationManager.onParticipantConnectedConfirmed(reportedHandle(), msg, mHasVideo);
  }
  stateTransition(Connected);
}

void RemoteParticipant::onStaleCallTimeout(resip::ClientInviteSessionHandle) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  WarningLog(<< "onStaleCallTimeout: handle=" << mHandle);
}

void RemoteParticipant::onTerminated(resip::InviteSessionHandle,
                                     resip::InviteSessionHandler::TerminatedReason reason,
                                     const resip::SipMessage* msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "onTerminated: handle=" << mHandle << terminatedReasonText(reason));
  // Changed before the report, because abandonHoldRequest drops a hold request parked behind a
  // re-offer only when it finds the call in Terminating.
  stateTransition(Terminating);
  if (mDialogSet.isStaleForkedLeg(mDialogId)) {
    mTerminationReported = true;  // a stale fork ends without the host
    return;
  }
  reportTerminated(statusOf(msg), msg);
}

void RemoteParticipant::onRedirected(resip::ClientInviteSessionHandle,
                                     const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "onRedirected: handle=" << mHandle << ", " << msg.brief());
}

void RemoteParticipant::onAnswer(resip::InviteSessionHandle, const resip::SipMessage&,
                                 const resip::SdpContents& sdp) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "onAnswer: handle=" << mHandle);
  if (mVideoUpgradeOfferSent) {
    // An answer does not by itself mean that the peer took the video: with "m=video 0" it accepts
    // the offer but refuses the stream, and the host is told false.
    const bool withVideo = sdpHasActiveVideo(sdp);
    InfoLog(<< "RemoteParticipant::upgrade received answer:" << withVideo);
    mConversationManager.postCommand(std::make_unique<VideoUpgradeNotifCmd>(
        mConversationManager, reportedHandle(), withVideo, true));
    mVideoUpgradeOfferSent = false;
  }
  if (mForkedLeg && !mDialogSet.isUACConnected()) {
    // A further fork answers the first leg's offer: it takes the offer over
    // before it applies the answer (its 2xx, which connects it, follows).
    mDialogSet.onForkAnswered(*this);
  }
  // The answer of a stale fork is not applied, so the SDP and the media of the leg that has the
  // call stay as they are.
  if (!mDialogSet.isStaleForkedLeg(mDialogId)) {
    setRemoteSdp(sdp);
    updateRemoteHoldFromSdp(sdp);
    handleAnswer();
    onSdpUpdated(false);
  }
  // Cleared before the state changes below: the change to Connected may send a parked request,
  // which records its own kind in mReOffer and must not lose it.
  const ReOffer answered = mReOffer;
  mReOffer = ReOffer::None;
  if (answered == ReOffer::Hold || answered == ReOffer::Unhold) {
    // The peer's answer is what puts the hold in force; reports made before this point still give
    // the former one.
    mLocalHoldInForce = answered == ReOffer::Hold;
    finishHoldReOffer(0);
  }
  // An answer that arrives while the call is being ended must not revive it.
  if (mState != Terminating) {
    stateTransition(Connected);
  }
}

// An upgrade is an offer with active video where our own last SDP had none. Without a local SDP
// nothing has been agreed yet, so the first offer of a new call does not count as one.
bool RemoteParticipant::offersVideoUpgrade(const resip::SdpContents& offer) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  return sdpHasActiveVideo(offer) && mLocalSdp && !sdpHasActiveVideo(*mLocalSdp) &&
         mInviteSessionHandle.isValid();
}

void RemoteParticipant::onOffer(resip::InviteSessionHandle, const resip::SipMessage& msg,
                                const resip::SdpContents& sdp) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "onOffer: handle=" << mHandle);
  if (offersVideoUpgrade(sdp)) {
    InfoLog(<< "RemoteParticipant::onUpgradeToVideoRequested");
    if (mMediaSettings.upgradeToVideoMode == 3) {
      // The host decides (acceptVideoUpgrade).
      mPendingOffer = std::make_unique<resip::SdpContents>(sdp);
      mVideoUpgradeOfferPending = true;
      // Leaving Connected keeps our own re-offers back while the peer's offer is open: hold and
      // unhold are parked and canReOffer gives false until the host has decided.
      stateTransition(Connecting);
      if (reportedHandle() != 0) {
        mConversationManager.onUpgradeToVideoRequested(reportedHandle(), false);
      }
      return;
    }
  }
  // The second test is needed because an ICE restart puts a running call into Connecting too; an
  // offer that arrives then is answered at once below.
  if (mState == Connecting && isServerSessionNotAccepted()) {
    // An incoming call: accept, alert or canAcceptIncomingCall answer it.
    mPendingOffer = std::make_unique<resip::SdpContents>(sdp);
    return;
  }
  onOfferInConnectedCall(msg, sdp);
}

void RemoteParticipant::onOfferInConnectedCall(const resip::SipMessage& msg,
                                               const resip::SdpContents& offer) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Read before provideAnswer, which updates the remote hold from the offer straight away.
  const bool wasRemoteHeld = remoteHeld();
  // Only a replacing leg is accepted with this answer; in a call that is already up, the answer
  // merely settles the peer's re-offer.
  provideAnswer(offer, mState == Replacing, false);
  if (reportedHandle() == 0) {
    return;
  }
  // The host gets one report for the offer: the new hold state if the peer's hold changed,
  // otherwise that an offer came.
  if (remoteHeld() != wasRemoteHeld) {
    mConversationManager.onHoldStateChanged(reportedHandle(), mLocalHoldInForce, remoteHeld(), 0);
  } else {
    mConversationManager.onParticipantOfferReceived(reportedHandle(), msg);
  }
}

void RemoteParticipant::onOfferRequired(resip::InviteSessionHandle, const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "onOfferRequired: handle=" << mHandle << ", " << msg.brief());
  if (mState == Connecting && isServerSessionNotAccepted()) {
    mOfferRequired = true;  // the offer goes out with accept
    return;
  }
  // The argument is worked out while the state is still Replacing: the offer of a replacing leg
  // goes out with its accept, that of a running call answers a re-INVITE without SDP.
  provideOffer(mState == Replacing);
  if (mState == Replacing) {
    stateTransition(Connecting);
  }
}

void RemoteParticipant::onOfferRejected(resip::InviteSessionHandle, const resip::SipMessage* msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (msg != nullptr) {
    InfoLog(<< "onOfferRejected: handle=" << mHandle << ", " << msg->brief());
  } else {
    InfoLog(<< "onOfferRejected: handle=" << mHandle);
  }
  // Without a response (a time-out) the code is -1.
  reOfferFailed(msg != nullptr ? int(statusOf(msg)) : -1);
}

void RemoteParticipant::onOfferRequestRejected(resip::InviteSessionHandle,
                                               const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "onOfferRequestRejected: handle=" << mHandle << ", " << msg.brief());
}

void RemoteParticipant::onRemoteSdpChanged(resip::InviteSessionHandle, const resip::SipMessage& msg,
                                           const resip::SdpContents& sdp) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "onRemoteSdpChanged: handle=" << mHandle << ", " << msg.brief());
  setRemoteSdp(sdp);
  onSdpUpdated(false);
}

void RemoteParticipant::onForkDestroyed(resip::ClientInviteSessionHandle) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "onForkDestroyed: handle=" << mHandle);
  stateTransition(Terminating);
  // With the flag set, the call of reportTerminated in the destructor returns at once.
  mTerminationReported = true;  // another fork has the call
}

}  // namespace recon
