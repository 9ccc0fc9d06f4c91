/*
 * Carries out the commands on the SIP processing thread: executeCommand() checks the thread, then
 * run() acts on a remote participant found by its handle, on the media stack adapter or on the
 * manager itself. The lookup happens at this moment, so a call that ended while the command was
 * waiting is simply not found and the action on it is skipped. Commands that use legOrWarn() log
 * that case; several others pass over it in silence. Those holding a promise set it for an unknown
 * call too, so the waiting thread still gets a value. Some run() methods move their stored
 * arguments away, so a command is good for one execution.
 */
#include "recon/ConversationManagerCmds.hxx"

#include <ostream>
#include <utility>

#include "recon/ConversationManager.hxx"
#include "recon/ConversationProfile.hxx"
#include "recon/MediaStackAdapter.hxx"
#include "recon/Participant.hxx"
#include "recon/RemoteParticipant.hxx"
#include "recon/RemoteParticipantDialogSet.hxx"
#include "recon/UserAgent.hxx"
#include "rutil/BaseException.hxx"
#include "rutil/Logger.hxx"
#include "stack/Contents.hxx"

namespace recon {

// Gives " AlertParticipantCmd: " for an AlertParticipantCmd, for example; the label comes from the
// virtual name(), so derived classes need no encode() of their own.
std::ostream& ConversationManagerCmd::encode(std::ostream& str) const {
  return str << ' ' << name() << ": ";
}

// The thread check comes before run(), since run() reaches manager and call state without taking a
// lock here.
void ConversationManagerCmd::executeCommand() {
  mConversationManager.checkOnSipThread();
  run();
}

// The pointer is borrowed and looked up afresh for each execution. Use it within the same run()
// and do not keep it, as the call may be gone by the next command.
RemoteParticipant* ConversationManagerCmd::legOrWarn(ParticipantHandle handle) const {
  RemoteParticipant* leg = mConversationManager.getRemoteParticipant(handle);
  if (leg == nullptr) {
    WarningLog(<< name() << ": invalid remote participant handle: " << handle);
  }
  return leg;
}

// --- Calls ---

CreateRemoteParticipantCmd::CreateRemoteParticipantCmd(
    ConversationManager& conversationManager, ParticipantHandle handle,
    const resip::NameAddr& destination, uint32_t accountId, bool withVideo, uint32_t forkSelectMode,
    CallMediaSettings::HeaderList headers, std::string displayName)
    : ConversationManagerCmd(conversationManager),
      mHandle(handle),
      mDestination(destination),
      mAccountId(accountId),
      mWithVideo(withVideo),
      mForkSelectMode(forkSelectMode),
      mHeaders(std::move(headers)),
      mDisplayName(std::move(displayName)) {}

// Order matters here: the profile is found first, then the dialog set is made with it, then the
// participant is made inside that set, and only then is the call started.
void CreateRemoteParticipantCmd::run() {
  UserAgent* userAgent = mConversationManager.getUserAgent();
  // Without a user agent the profile stays null and is passed on as null to both calls below.
  std::shared_ptr<ConversationProfile> profile =
      userAgent != nullptr ? userAgent->getConversationProfile(mAccountId) : nullptr;
  RemoteParticipantDialogSet* dialogSet =
      mConversationManager.createRemoteParticipantDialogSet(mForkSelectMode, profile);
  RemoteParticipant* leg = dialogSet->createUACOriginalRemoteParticipant(mHandle);
  // The handle was given out before this command ran, so a failure must undo the dialog set and
  // also report the handle as destroyed. Without that report the manager would not learn from here
  // that no call came of it.
  if (leg == nullptr) {
    WarningLog(<< "CreateRemoteParticipantCmd: error creating UACOriginalRemoteParticipant.");
    dialogSet->destroy();
    mConversationManager.onParticipantDestroyed(mHandle);
    return;
  }
  // This is the last use of the profile, headers and display name, so they are moved. The members
  // are left without their content, which is fine for a command that runs once.
  leg->initiateRemoteCall(mDestination, mWithVideo, std::move(profile), std::move(mHeaders),
                          std::move(mDisplayName));
}

void AlertParticipantCmd::run() {
  if (RemoteParticipant* leg = legOrWarn(mHandle)) {
    leg->alert(mEarlyMedia);
  }
}

void MuteParticipantCmd::run() {
  if (RemoteParticipant* leg = legOrWarn(mHandle)) {
    // One flag picks the device, the other the state: mIsMicrophone true with mMute false calls
    // muteMic(false), and mIsMicrophone false with mMute true calls muteCam(true).
    mIsMicrophone ? leg->muteMic(mMute) : leg->muteCam(mMute);
  }
}

void AnswerParticipantCmd::run() {
  if (RemoteParticipant* leg = legOrWarn(mHandle)) {
    leg->accept(mWithVideo);
  }
}

void RejectParticipantCmd::run() {
  if (RemoteParticipant* leg = legOrWarn(mHandle)) {
    leg->reject(static_cast<unsigned>(mStatusCode));
  }
}

void HoldParticipantCmd::run() {
  if (RemoteParticipant* leg = legOrWarn(mHandle)) {
    leg->setLocalHold(mHold);
  }
}

void RedirectParticipantCmd::run() {
  if (RemoteParticipant* leg = legOrWarn(mHandle)) {
    leg->redirect(mDestination, static_cast<unsigned>(mStatusCode), static_cast<unsigned>(mMode));
  }
}

void RedirectToParticipantCmd::run() {
  RemoteParticipant* leg = legOrWarn(mHandle);
  // Looked up without legOrWarn() so that the warning can name the destination. Both lookups come
  // before the joint test, so two bad handles give two warnings.
  RemoteParticipant* destination = mConversationManager.getRemoteParticipant(mDestHandle);
  if (destination == nullptr) {
    WarningLog(<< name() << ": invalid destination remote participant handle: " << mDestHandle);
  }
  if (leg != nullptr && destination != nullptr) {
    leg->redirectToParticipant(destination->getInviteSessionHandle(), static_cast<unsigned>(mMode));
  }
}

SendIMToParticipantCmd::SendIMToParticipantCmd(ConversationManager& conversationManager,
                                               ParticipantHandle handle,
                                               std::unique_ptr<resip::Contents> body)
    : ConversationManagerCmd(conversationManager), mHandle(handle), mBody(std::move(body)) {}

SendIMToParticipantCmd::~SendIMToParticipantCmd() = default;

void SendIMToParticipantCmd::run() {
  // The lookup covers participants of any kind and the cast keeps those that can take instant
  // messages. Casting null gives null, so the one test below catches both an unknown handle and a
  // participant of another kind.
  auto* participant =
      dynamic_cast<IMParticipantBase*>(mConversationManager.getParticipant(mHandle));
  if (participant == nullptr) {
    WarningLog(<< name() << ": invalid remote participant handle: " << mHandle);
    return;
  }
  // Ownership of the body leaves the command here; on the early return above it stays in mBody and
  // is freed with the command.
  participant->sendInstantMessage(std::move(mBody));
}

void InsertDtmfAsRtpCmd::run() {
  if (RemoteParticipant* leg = legOrWarn(mHandle)) {
    leg->insertDtmfAsRtp(mRequest);
  }
}

void QueueDtmfInfoCmd::run() {
  mConversationManager.queueDtmfInfo(mHandle, mRequest);
}

void InsertDtmfAsInfoCmd::run() {
  mConversationManager.onDtmfInfoTimer(mHandle);
}

void RecordParticipantCmd::run() {
  mConversationManager.doRecordParticipant(mHandle, mPath);
}

// Handle 0 goes to the adapter's local renderer and never to a call lookup; any other value must
// name a remote participant.
void SetExternalRendererCmd::run() {
  if (mHandle == 0) {
    mConversationManager.getMediaStackAdapter()->setLocalVideoRenderer(mRenderer);
  } else if (RemoteParticipant* leg = mConversationManager.getRemoteParticipant(mHandle)) {
    leg->setExternalRenderer(mRenderer, mFlag);
  } else {
    WarningLog(<< "SetExternalRendererCmd: invalid remote handle: " << mHandle);
  }
  // Set last and on all three paths, so a waiter wakes after the renderer was passed on, and also
  // when the handle was unknown. The value is true in each case and does not tell them apart.
  mDone.set_value(true);
}

// --- Queries ---

void CanAcceptCallCmd::run() {
  RemoteParticipant* leg = legOrWarn(mHandle);
  // The null test comes first and cuts the expression short, so an unknown call answers false
  // without touching the leg.
  mAnswer.set_value(leg != nullptr && leg->canAcceptIncomingCall());
}

void GetCallVideoStateCmd::run() {
  RemoteParticipant* leg = legOrWarn(mHandle);
  mAnswer.set_value(leg != nullptr && leg->hasVideo());
}

void GetCallNonceCmd::run() {
  RemoteParticipant* leg = legOrWarn(mHandle);
  mAnswer.set_value(leg != nullptr ? leg->nonce().toString() : std::string());
}

// Stays with an empty text when the call is unknown or getCallStats() throws a standard exception,
// so the promise is still set. The text is cut at its first zero character: 'a', 'b', zero, 'c'
// gives "ab". With no zero, find() returns npos and substr() keeps the whole text.
void GetCallStatsCmd::run() {
  RemoteParticipant* leg = legOrWarn(mHandle);
  std::string stats;
  if (leg != nullptr) {
    try {
      stats = leg->getCallStats();
    } catch (const std::exception& e) {
      WarningLog(<< "GetCallStatsCmd: " << e.what());
    }
  }
  // Up to the first zero character, as a C text would end.
  mAnswer.set_value(stats.substr(0, stats.find('\0')));
}

// --- Media changes ---

void UpgradeParticipantCmd::run() {
  // An unknown call is skipped with no warning, unlike in the commands that go through
  // legOrWarn().
  if (RemoteParticipant* leg = mConversationManager.getRemoteParticipant(mHandle)) {
    leg->upgrade(mWithVideo);
  }
}

void AcceptUpgradeParticipantCmd::run() {
  if (RemoteParticipant* leg = mConversationManager.getRemoteParticipant(mHandle)) {
    leg->acceptVideoUpgrade(mWithVideo);
  }
}

void RenegotiateParticipantCmd::run() {
  if (RemoteParticipant* leg = mConversationManager.getRemoteParticipant(mHandle)) {
    leg->reIce();
  }
}

void DestroyParticipantCmd::run() {
  // Uses getParticipant(), not getRemoteParticipant(), so participants other than remote ones can
  // be destroyed too. The pointer is not used after the call.
  if (Participant* participant = mConversationManager.getParticipant(mHandle)) {
    participant->destroyParticipant();
  }
}

void SetVideoParamsCmd::run() {
  // The image path goes before the rotation here, while Params declares it after; keep to the
  // adapter's order.
  mConversationManager.getMediaStackAdapter()->setVideoParams(
      mParams.deviceIndex, mParams.width, mParams.height, mParams.frameRate, mParams.bitrateKbps,
      mParams.noCameraImagePath, mParams.rotation);
}

// --- Players, mixer, devices ---

void PlayFileOrToneCmd::run() {
  mConversationManager.doPlayFileOrTone(mPlayerId, mHandle, mPath, mTone, mDurationMs);
}

void PlayInternalToneCmd::run() {
  mConversationManager.getMediaStackAdapter()->playInternalTone(mTone, mPlayerId, mPath);
}

void StopPlaybackCmd::run() {
  mConversationManager.getMediaStackAdapter()->stopPlayback(mPlayerId);
}

void HandlePlayerStateCmd::run() {
  mConversationManager.handlePlayerState(mPlayerId, mEvent);
}

void SwitchToCallCmd::run() {
  mConversationManager.doSwitchToCall(mHandle);
}

void MakeConferenceCmd::run() {
  mConversationManager.doMakeConference();
}

void DevicesChangedCmd::run() {
  mConversationManager.onAudioDevicesChanged(mFlag);
}

void DefDeviceChangedCmd::run() {
  mConversationManager.onAudioDevicesDefChanged(mIsMicrophone, mDeviceId, mDelayed);
}

// --- Timers ---

void InviteTimeoutTimerCmd::run() {
  mConversationManager.onInviteTimeout(mHandle);
}

void VuMeterTimerCmd::run() {
  mConversationManager.onVuMeterTick();
}

void CallStatsTimerCmd::run() {
  mConversationManager.onCallStatsTimer(mHandle);
}

void CallRenegotiateTimerCmd::run() {
  // The call may have ended while the timer was running; the tick is then dropped quietly.
  if (RemoteParticipant* leg = mConversationManager.getRemoteParticipant(mHandle)) {
    leg->renegotiateTimerTick();
  }
}

void PendingOODReferTimeoutCmd::run() {
  if (RemoteParticipant* leg = mConversationManager.getRemoteParticipant(mHandle)) {
    leg->onPendingOODReferTimeout();
  }
}

// --- Pager messages ---

std::ostream& CreatePagerMessageCmd::encode(std::ostream& str) const {
  // Replaces the common form, so the line ends with the destination and has no colon after the
  // name.
  return str << " CreatePagerMessageCmd dest:" << mDestination;
}

void CreatePagerMessageCmd::run() {
  mConversationManager.doCreatePagerMessage(mId, mDestination, mAccountId, mText, mContentType,
                                            mHeaders);
}

}  // namespace recon
