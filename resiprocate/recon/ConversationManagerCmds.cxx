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

namespace recon {

std::ostream& ConversationManagerCmd::encode(std::ostream& str) const {
  return str << ' ' << name() << ": ";
}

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

void CreateRemoteParticipantCmd::executeCommand() {
  UserAgent* userAgent = mConversationManager.getUserAgent();
  std::shared_ptr<ConversationProfile> profile =
      userAgent != nullptr ? userAgent->getConversationProfile(mAccountId) : nullptr;
  RemoteParticipantDialogSet* dialogSet =
      mConversationManager.createRemoteParticipantDialogSet(mForkSelectMode, profile);
  RemoteParticipant* leg = dialogSet->createUACOriginalRemoteParticipant(mHandle);
  if (leg == nullptr) {
    WarningLog(<< "CreateRemoteParticipantCmd: error creating UACOriginalRemoteParticipant.");
    dialogSet->destroy();
    mConversationManager.onParticipantDestroyed(mHandle);
    return;
  }
  leg->initiateRemoteCall(mDestination, mWithVideo, std::move(profile), std::move(mHeaders),
                          std::move(mDisplayName));
}

void AlertParticipantCmd::executeCommand() {
  if (RemoteParticipant* leg = legOrWarn(mHandle)) {
    leg->alert(mEarlyMedia);
  }
}

void MuteParticipantCmd::executeCommand() {
  if (RemoteParticipant* leg = legOrWarn(mHandle)) {
    mIsMicrophone ? leg->muteMic(mMute) : leg->muteCam(mMute);
  }
}

void AnswerParticipantCmd::executeCommand() {
  if (RemoteParticipant* leg = legOrWarn(mHandle)) {
    leg->accept(mWithVideo);
  }
}

void RejectParticipantCmd::executeCommand() {
  if (RemoteParticipant* leg = legOrWarn(mHandle)) {
    leg->reject(static_cast<unsigned>(mStatusCode));
  }
}

void HoldParticipantCmd::executeCommand() {
  if (RemoteParticipant* leg = legOrWarn(mHandle)) {
    leg->setLocalHold(mHold);
  }
}

void InsertDtmfAsRtpCmd::executeCommand() {
  if (RemoteParticipant* leg = legOrWarn(mHandle)) {
    leg->insertDtmfAsRtp(mRequest);
  }
}

void QueueDtmfInfoCmd::executeCommand() {
  mConversationManager.queueDtmfInfo(mHandle, mRequest);
}

void InsertDtmfAsInfoCmd::executeCommand() {
  mConversationManager.onDtmfInfoTimer(mHandle);
}

void RecordParticipantCmd::executeCommand() {
  mConversationManager.doRecordParticipant(mHandle, mPath);
}

void SetExternalRendererCmd::executeCommand() {
  if (mHandle == 0) {
    mConversationManager.getMediaStackAdapter()->setLocalVideoRenderer(mRenderer);
  } else if (RemoteParticipant* leg = mConversationManager.getRemoteParticipant(mHandle)) {
    leg->setExternalRenderer(mRenderer, mFlag);
  } else {
    WarningLog(<< "SetExternalRendererCmd: invalid remote handle: " << mHandle);
  }
  mDone.set_value(true);
}

// --- Queries ---

void CanAcceptCallCmd::executeCommand() {
  RemoteParticipant* leg = legOrWarn(mHandle);
  mAnswer.set_value(leg != nullptr && leg->canAcceptIncomingCall());
}

void GetCallVideoStateCmd::executeCommand() {
  RemoteParticipant* leg = legOrWarn(mHandle);
  mAnswer.set_value(leg != nullptr && leg->hasVideo());
}

void GetCallNonceCmd::executeCommand() {
  RemoteParticipant* leg = legOrWarn(mHandle);
  mAnswer.set_value(leg != nullptr ? leg->nonce().toString() : std::string());
}

void GetCallStatsCmd::executeCommand() {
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

void UpgradeParticipantCmd::executeCommand() {
  if (RemoteParticipant* leg = mConversationManager.getRemoteParticipant(mHandle)) {
    leg->upgrade(mWithVideo);
  }
}

void AcceptUpgradeParticipantCmd::executeCommand() {
  if (RemoteParticipant* leg = mConversationManager.getRemoteParticipant(mHandle)) {
    leg->acceptVideoUpgrade(mWithVideo);
  }
}

void RenegotiateParticipantCmd::executeCommand() {
  if (RemoteParticipant* leg = mConversationManager.getRemoteParticipant(mHandle)) {
    leg->reIce();
  }
}

void DestroyParticipantCmd::executeCommand() {
  if (Participant* participant = mConversationManager.getParticipant(mHandle)) {
    participant->destroyParticipant();
  }
}

void SetVideoParamsCmd::executeCommand() {
  mConversationManager.getMediaStackAdapter()->setVideoParams(
      mParams.deviceIndex, mParams.width, mParams.height, mParams.frameRate, mParams.bitrateKbps,
      mParams.noCameraImagePath, mParams.rotation);
}

// --- Players, mixer, devices ---

void PlayFileOrToneCmd::executeCommand() {
  mConversationManager.doPlayFileOrTone(mPlayerId, mHandle, mPath, mTone, mDurationMs);
}

void PlayInternalToneCmd::executeCommand() {
  mConversationManager.getMediaStackAdapter()->playInternalTone(mTone, mPlayerId, mPath);
}

void StopPlaybackCmd::executeCommand() {
  mConversationManager.getMediaStackAdapter()->stopPlayback(mPlayerId);
}

void HandlePlayerStateCmd::executeCommand() {
  mConversationManager.handlePlayerState(mPlayerId, mEvent);
}

void SwitchToCallCmd::executeCommand() {
  mConversationManager.doSwitchToCall(mHandle);
}

void MakeConferenceCmd::executeCommand() {
  mConversationManager.doMakeConference();
}

void DevicesChangedCmd::executeCommand() {
  mConversationManager.onAudioDevicesChanged(mFlag);
}

void DefDeviceChangedCmd::executeCommand() {
  mConversationManager.onAudioDevicesDefChanged(mIsMicrophone, mDeviceId, mDelayed);
}

// --- Timers ---

void InviteTimeoutTimerCmd::executeCommand() {
  mConversationManager.onInviteTimeout(mHandle);
}

void VuMeterTimerCmd::executeCommand() {
  mConversationManager.onVuMeterTick();
}

void CallStatsTimerCmd::executeCommand() {
  mConversationManager.onCallStatsTimer(mHandle);
}

void CallRenegotiateTimerCmd::executeCommand() {
  if (RemoteParticipant* leg = mConversationManager.getRemoteParticipant(mHandle)) {
    leg->renegotiateTimerTick();
  }
}

}  // namespace recon
