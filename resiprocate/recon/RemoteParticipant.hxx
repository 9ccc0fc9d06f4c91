#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dum/AppDialog.hxx"
#include "dum/DialogId.hxx"
#include "dum/Handles.hxx"
#include "dum/InviteSession.hxx"
#include "dum/InviteSessionHandler.hxx"
#include "recon/CallMediaSettings.hxx"
#include "recon/DtmfRequest.hxx"
#include "recon/IMParticipantBase.hxx"
#include "recon/IRtcRenderer.hxx"
#include "recon/Participant.hxx"
#include "rutil/Data.hxx"
#include "stack/CallID.hxx"
#include "stack/NameAddr.hxx"
#include "stack/SdpContents.hxx"
#include "velto/vlto_rtc/thread_checker.h"

namespace resip {
class DialogUsageManager;
class SipMessage;
}  // namespace resip

namespace recon {

class ConversationProfile;
class RemoteParticipantDialogSet;

// One SIP call leg: one INVITE dialog with one remote party, known to the
// rest of the system by its participant handle (the call id). It owns the
// leg's state machine, the request that waits for a stable state, the call
// operations the host's commands invoke, the reactions to the dialog layer's
// INVITE-session events and the call's media settings. Offers, answers and
// media changes are asked of the media side through the pure operations,
// which the WebRTC call leg implements.
//
// Made only by its dialog set, through the conversation manager's
// createRemoteParticipantInstance; the dialog usage manager deletes it with
// its dialog (the dialog set deletes a first outgoing leg that never got a
// dialog).
//
// Threads: SIP processing thread only; every operation checks it.
class RemoteParticipant : public Participant, public resip::AppDialog, public IMParticipantBase {
 public:
  enum State : uint32_t {
    Connecting = 1,
    Accepted = 2,
    Connected = 3,
    Redirecting = 4,
    Holding = 5,
    Unholding = 6,
    Replacing = 7,
    PendingOODRefer = 8,
    Terminating = 9,
  };
  // The request deferred until the leg is Connected.
  enum PendingRequestType : uint32_t {
    None = 0,
    Hold = 1,
    Unhold = 2,
    Redirect = 3,
    RedirectTo = 4,
  };

  // Called once with the outcome of an offer or answer: ok and the SDP, or
  // false and an empty SDP. Runs on the SIP processing thread, possibly after
  // the leg is gone: the callback checks that before it touches the leg.
  using SdpReadyCallback = std::function<void(bool ok, const resip::SdpContents& sdp)>;

  // The text the state log prints for state ("Unknown: N" for others).
  static std::string stateName(uint32_t state);

  // conversationManager, dum and dialogSet (not owned) outlive the leg.
  RemoteParticipant(ParticipantHandle handle, ConversationManager& conversationManager,
                    resip::DialogUsageManager& dum, RemoteParticipantDialogSet& dialogSet);
  ~RemoteParticipant() override;

  // Participant: ends the call (CANCEL, BYE or rejection, as the state asks).
  void destroyParticipant() override;
  virtual resip::InviteSessionHandle getInviteSessionHandle();

  // --- Media side (the WebRTC call leg) ---
  // Builds a local offer from the leg's state (hold flags, video request,
  // ICE restart) and calls done once, possibly later.
  virtual void buildSdpOffer(SdpReadyCallback done) = 0;
  // Builds the answer to remoteOffer and calls done once, possibly later.
  virtual void buildSdpAnswer(const resip::SdpContents& remoteOffer, SdpReadyCallback done) = 0;
  // Whether an answer to remoteOffer is possible (codecs, security).
  virtual bool canAcceptSdp(const resip::SdpContents& remoteOffer) = 0;
  // Applies the remote SDP just stored in mRemoteSdp as the answer to the
  // leg's own offer.
  virtual void handleAnswer() = 0;
  // After a local offer (true) or answer (false) was handed to the session,
  // after a REFER-made INVITE was sent, and after onAnswer/onRemoteSdpChanged.
  virtual void onSdpUpdated(bool isOffer) = 0;
  virtual void setExternalRenderer(IRtcRenderer* renderer, bool flag) = 0;
  virtual void recordCall(const std::string& path) = 0;
  virtual bool muteMic(bool mute) = 0;
  virtual bool muteCam(bool mute) = 0;
  // Hands the digits to the media engine's DTMF sender (RFC 4733).
  virtual void insertDtmfAsRtp(const DtmfRequest& request);
  // The renegotiation timer fired (ICE restart retries).
  virtual void renegotiateTimerTick();
  // The call statistics as a JSON text; empty when there are none.
  virtual std::string getCallStats();

  // --- Call operations (the host's commands) ---
  // Builds the offer (unless the account sends offerless INVITEs) and sends
  // the initial INVITE of an outgoing call.
  virtual void initiateRemoteCall(const resip::NameAddr& destination, bool withVideo,
                                  std::shared_ptr<ConversationProfile> callingProfile,
                                  CallMediaSettings::HeaderList extraHeaders,
                                  std::string displayName);
  virtual void accept(bool withVideo);
  virtual void alert(bool earlyMedia);
  virtual void reject(unsigned statusCode);
  virtual void setLocalHold(bool hold);
  // Asked for an incoming call before it is presented or accepted: false
  // only when its offer cannot be answered.
  virtual bool canAcceptIncomingCall();
  // Re-offers with or without video.
  virtual void upgrade(bool withVideo);
  // The host's answer to the peer's video upgrade offer.
  virtual void acceptVideoUpgrade(bool withVideo);
  // Re-offers with an ICE restart.
  virtual void reIce();
  // The dialog set ended: every leg of it hears this.
  virtual void onDialogSetEnded();

  // --- Dialog layer INVITE-session events (forwarded by the manager) ---
  virtual void onNewSession(resip::ClientInviteSessionHandle h,
                            resip::InviteSession::OfferAnswerType oat,
                            const resip::SipMessage& msg);
  virtual void onNewSession(resip::ServerInviteSessionHandle h,
                            resip::InviteSession::OfferAnswerType oat,
                            const resip::SipMessage& msg);
  virtual void onFailure(resip::ClientInviteSessionHandle h, const resip::SipMessage& msg);
  virtual void onEarlyMedia(resip::ClientInviteSessionHandle h, const resip::SipMessage& msg,
                            const resip::SdpContents& sdp);
  virtual void onProvisional(resip::ClientInviteSessionHandle h, const resip::SipMessage& msg);
  virtual void onConnected(resip::ClientInviteSessionHandle h, const resip::SipMessage& msg);
  virtual void onConnected(resip::InviteSessionHandle h, const resip::SipMessage& msg);
  virtual void onConnectedConfirmed(resip::InviteSessionHandle h, const resip::SipMessage& msg);
  virtual void onStaleCallTimeout(resip::ClientInviteSessionHandle h);
  virtual void onTerminated(resip::InviteSessionHandle h,
                            resip::InviteSessionHandler::TerminatedReason reason,
                            const resip::SipMessage* msg);
  virtual void onRedirected(resip::ClientInviteSessionHandle h, const resip::SipMessage& msg);
  virtual void onAnswer(resip::InviteSessionHandle h, const resip::SipMessage& msg,
                        const resip::SdpContents& sdp);
  virtual void onOffer(resip::InviteSessionHandle h, const resip::SipMessage& msg,
                       const resip::SdpContents& sdp);
  virtual void onOfferRequired(resip::InviteSessionHandle h, const resip::SipMessage& msg);
  virtual void onOfferRejected(resip::InviteSessionHandle h, const resip::SipMessage* msg);
  virtual void onOfferRequestRejected(resip::InviteSessionHandle h, const resip::SipMessage& msg);
  virtual void onRemoteSdpChanged(resip::InviteSessionHandle h, const resip::SipMessage& msg,
                                  const resip::SdpContents& sdp);
  virtual void onForkDestroyed(resip::ClientInviteSessionHandle h);

  // --- Used by the dialog set, the manager and the WebRTC call leg ---
  void stateTransition(State state);
  State state() const;
  void hold();
  void unhold();
  void setHasVideo(bool hasVideo);
  bool hasVideo() const;
  // Whether the leg's account has accId.
  bool isOnAccount(uint32_t accId) const;
  // After a network change made the account's preferred address known: a
  // leg of that account re-offers with an ICE restart from it.
  void setPreferredLocalIpAndReIce(uint32_t accId);
  const resip::Data& nonce() const;

 protected:
  // Gets the offer from the media side and hands it to the session: in a
  // re-INVITE, or in the 200 of an accepted call when postOfferAccept.
  void provideOffer(bool postOfferAccept);
  // Gets the answer to remoteOffer from the media side and hands it to the
  // session: in the 200 of a re-INVITE, in a 180 (postAnswerAlert) or in the
  // 200 of an incoming call (postAnswerAccept).
  void provideAnswer(const resip::SdpContents& remoteOffer, bool postAnswerAccept,
                     bool postAnswerAlert);
  // Keep copies of the last local and remote SDP.
  void setLocalSdp(const resip::SdpContents& sdp);
  void setRemoteSdp(const resip::SdpContents& sdp);
  // The peer's SDP holds a stream when its port is not 0 and it is
  // "inactive" or "sendonly".
  void updateRemoteHoldFromSdp(const resip::SdpContents& sdp);
  void setRemoteHold(bool audio, bool video);
  static bool sdpHasActiveVideo(const resip::SdpContents& sdp);
  // For the WebRTC call leg.
  void setPreferredLocalNetId(const std::string& netId);
  void setPublicSrflxAddr(const std::string& address);
  void resetChangedPreferredLocalIpFlag();
  void resetIceRestartFlag();

  // The SIP processing thread, which owns everything below.
  vlto_rtc::ThreadChecker mSipThread;

  resip::DialogUsageManager& mDum;
  resip::InviteSessionHandle mInviteSessionHandle;
  RemoteParticipantDialogSet& mDialogSet;
  resip::DialogId mDialogId;
  State mState = Connecting;
  // The peer's INVITE carried no offer and the leg is not yet accepted.
  bool mOfferRequired = false;
  // Local hold requested; set and cleared together.
  bool mLocalVideoHold = false;
  bool mLocalAudioHold = false;
  // The peer's last SDP holds the non-audio and the audio stream.
  bool mRemoteVideoHold = false;
  bool mRemoteAudioHold = false;
  bool mHasVideo = true;
  // upgrade asked to add or to remove video.
  bool mVideoUpgradeRequested = false;
  bool mVideoDowngradeRequested = false;
  // An offer that adds video is outstanding.
  bool mVideoUpgradeOfferSent = false;
  resip::CallID mCallId;
  // Digest nonce of the last challenge for this call.
  resip::Data mNonce;
  resip::Data mInviteTransactionId;
  CallMediaSettings mMediaSettings;
  struct PendingRequest {
    PendingRequestType type = None;
    resip::NameAddr destination;
    resip::InviteSessionHandle destinationSession;
    uint32_t redirectCode = 0;
    uint32_t referMode = 0;
  } mPendingRequest;
  // A remote offer kept until the host answers.
  std::unique_ptr<resip::SdpContents> mPendingOffer;
  std::shared_ptr<resip::SdpContents> mLocalSdp;
  std::shared_ptr<resip::SdpContents> mRemoteSdp;
};

}  // namespace recon
