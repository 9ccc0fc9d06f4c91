#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dum/AppDialog.hxx"
#include "dum/DialogId.hxx"
#include "dum/DumCommand.hxx"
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
class MediaControlContents;
class SipMessage;
class UserProfile;
}  // namespace resip

namespace recon {

class ConversationProfile;
class RemoteParticipantDialogSet;

// One SIP call leg: one INVITE dialog with one remote party, known to the
// rest of the system by its participant handle (the call id). It owns the
// leg's state machine, the request that waits for a stable state, the call
// operations the host's commands invoke, the reactions to the dialog layer's
// INVITE-session events and the call's media settings; transfers and the
// REFERs of peers (RemoteParticipantRefer.cxx), INFO, MESSAGE and the digest
// nonce (RemoteParticipantRequests.cxx). Offers, answers and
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

  // Tells the manager (onVideoUpgraded) after the current event: upgraded
  // is set when the answer to this side's own video re-offer came, clear
  // when this side answered the peer's.
  class VideoUpgradeNotifCmd : public resip::DumCommandAdapter {
   public:
    VideoUpgradeNotifCmd(ConversationManager& conversationManager, ParticipantHandle handle,
                         bool withVideo, bool upgraded);
    void executeCommand() override;
    std::ostream& encode(std::ostream& str) const override;

   private:
    ConversationManager& mConversationManager;
    const ParticipantHandle mHandle;
    const bool mWithVideo;
    const bool mUpgraded;
  };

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
  // remoteOffer lives for this call only: an answer built later works on a
  // copy (the offer as received; directions are answered per RFC 3264).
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
  // One DTMF digit by INFO (RFC 2976, application/dtmf-relay); signal 16 is
  // a hook flash (application/hook-flash).
  virtual void insertDtmfAsInfo(char signal, int durationMs);
  // An INFO with body, once the call is Connected with nothing pending.
  virtual void info(const resip::Contents& body);
  // IMParticipantBase: a MESSAGE inside the call, unless it is ending.
  void sendInstantMessage(std::unique_ptr<resip::Contents> body) override;

  // --- Transfer (blind and attended) and the REFERs of the peer ---
  // An incoming call not yet answered is redirected (a 3xx, 302 for any
  // other code); an established one is transferred to destination by REFER
  // with a subscription; otherwise the transfer waits until the call is
  // Connected. referMode: which sipfrag status of the REFER's NOTIFYs counts
  // as success (0: 100, 18x, 2xx; 1: 18x, 2xx; else 2xx).
  virtual void redirect(const resip::NameAddr& destination, unsigned redirectCode,
                        unsigned referMode);
  // Attended: the REFER's Refer-To names destinationSession's peer with a
  // Replaces for that dialog.
  virtual void redirectToParticipant(resip::InviteSessionHandle destinationSession,
                                     unsigned referMode);
  // The leg stands for an out-of-dialog REFER (either form) waiting for the
  // host; it is declined (603) when the host has not decided after 32*T1.
  virtual void setPendingOODRefer(resip::ServerOutOfDialogReqHandle h,
                                  const resip::SipMessage& refer);
  virtual void setPendingOODRefer(resip::ServerSubscriptionHandle h,
                                  const resip::SipMessage& refer);
  // Accepts the waiting REFER (202) and calls its Refer-To target.
  virtual void acceptPendingOODRefer();
  // Answers the waiting REFER with statusCode, or 302 to destination; the
  // leg and its dialog set are gone afterwards.
  virtual void rejectPendingOODRefer(unsigned statusCode);
  virtual void redirectPendingOODRefer(const resip::NameAddr& destination);
  // The wait for the host's decision ran out.
  void onPendingOODReferTimeout();
  // A NOTIFY of the REFER this leg sent: the transfer's progress.
  virtual void processReferNotify(resip::ClientSubscriptionHandle h,
                                  const resip::SipMessage& notify);
  // The peer's REFER with a subscription: 202, then a new call to its
  // Refer-To, whose progress the referrer hears by NOTIFY.
  virtual void onRefer(resip::InviteSessionHandle h, resip::ServerSubscriptionHandle sub,
                       const resip::SipMessage& refer);
  // The peer's REFER without subscription (RFC 4488): 202, then the call.
  virtual void onReferNoSub(resip::InviteSessionHandle h, const resip::SipMessage& refer);
  // The new call of a REFER without subscription (accepted already).
  virtual void doReferNoSub(const resip::SipMessage& refer);
  virtual void onReferAccepted(resip::InviteSessionHandle h, resip::ClientSubscriptionHandle sub,
                               const resip::SipMessage& msg);
  virtual void onReferRejected(resip::InviteSessionHandle h, const resip::SipMessage& msg);
  // The subscription of the REFER this leg sent.
  virtual void onUpdatePending(resip::ClientSubscriptionHandle h, const resip::SipMessage& notify,
                               bool outOfOrder);
  virtual void onUpdateActive(resip::ClientSubscriptionHandle h, const resip::SipMessage& notify,
                              bool outOfOrder);
  virtual void onUpdateExtension(resip::ClientSubscriptionHandle h, const resip::SipMessage& notify,
                                 bool outOfOrder);
  virtual void onTerminated(resip::ClientSubscriptionHandle h, const resip::SipMessage* msg);
  virtual void onNewSubscription(resip::ClientSubscriptionHandle h,
                                 const resip::SipMessage& notify);
  virtual int onRequestRetry(resip::ClientSubscriptionHandle h, int retrySeconds,
                             const resip::SipMessage& msg);
  // replacing takes this call over (a REFER's new call, or an INVITE with
  // Replaces): it keeps the local hold, and the host hears the relation.
  void replaceWithParticipant(const resip::SipMessage& msg, RemoteParticipant& replacing);

  // --- INFO and MESSAGE inside the call, the digest nonce ---
  // DTMF (application/dtmf-relay, audio/ or application/telephone-event),
  // hook flash (application/hook-flash) and media control reach the host
  // and are answered 200; anything else 488.
  virtual void onInfo(resip::InviteSessionHandle h, const resip::SipMessage& msg);
  virtual void onInfoSuccess(resip::InviteSessionHandle h, const resip::SipMessage& msg);
  virtual void onInfoFailure(resip::InviteSessionHandle h, const resip::SipMessage& msg);
  // Answered 200, then told to the host.
  virtual void onMessage(resip::InviteSessionHandle h, const resip::SipMessage& msg);
  virtual void onMessageSuccess(resip::InviteSessionHandle h, const resip::SipMessage& msg);
  virtual void onMessageFailure(resip::InviteSessionHandle h, const resip::SipMessage& msg);
  // An INFO's media control (RFC 5168); true when handled (200).
  virtual bool onMediaControlEvent(const resip::MediaControlContents& body);
  // A 401/407 with nonce came for callId: true when it is this call's, which
  // keeps the nonce.
  bool onInboundAuthMessage(const resip::CallID& callId, const resip::Data& nonce);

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
  // A further fork of an outgoing call: until it answers it reports under
  // the call's handle (its own never reaches the host) and ends silently.
  void setForkedLeg();
  // This fork answered: it becomes the call and answers to its handle.
  void takeOverCall(ParticipantHandle callHandle);
  // This fork got the answer to the call's offer, which offerer (the first
  // leg) made: it takes over the offer, its media settings and the media
  // side's objects, so that the answer lands where the offer came from.
  void takeOverOffer(RemoteParticipant& offerer);
  // The leg ends without telling the host anything more (a stale original
  // leg whose call another fork took over, or a call refused before it was
  // presented).
  void silence();

 protected:
  // Gets the offer from the media side and hands it to the session: in a
  // re-INVITE, or in the 200 of an accepted call when postOfferAccept.
  void provideOffer(bool postOfferAccept);
  // Gets the answer to remoteOffer from the media side and hands it to the
  // session: in the 200 of a re-INVITE, in a 180 (postAnswerAlert) or in the
  // 200 of an incoming call (postAnswerAccept).
  void provideAnswer(const resip::SdpContents& remoteOffer, bool postAnswerAccept,
                     bool postAnswerAlert);
  // Sends the INVITE a REFER asks for from this leg (its dialog set's first
  // leg), with an offer from the media side; the referrer's subscription
  // (when valid) hears how it goes. A failed offer tells the referrer 500
  // and ends this leg with its dialog set.
  void sendInviteFromRefer(const resip::SipMessage& refer,
                           std::shared_ptr<resip::UserProfile> profile,
                           resip::ServerSubscriptionHandle referSub);
  // Keep copies of the last local and remote SDP.
  void setLocalSdp(const resip::SdpContents& sdp);
  void setRemoteSdp(const resip::SdpContents& sdp);
  // The peer's SDP holds a stream when its port is not 0 and it is
  // "inactive" or "sendonly".
  void updateRemoteHoldFromSdp(const resip::SdpContents& sdp);
  void setRemoteHold(bool audio, bool video);
  static bool sdpHasActiveVideo(const resip::SdpContents& sdp);
  // The media side's part of takeOverOffer: what made the offer (and will
  // carry the media) moves from offerer to this leg. Nothing in the base.
  virtual void adoptOfferMedia(RemoteParticipant& offerer);
  // For the WebRTC call leg.
  void setPreferredLocalNetId(const std::string& netId);
  void setPublicSrflxAddr(const std::string& address);
  void resetChangedPreferredLocalIpFlag();
  void resetIceRestartFlag();

  // Everything below belongs to the SIP processing thread, the dialog usage
  // manager's: AppDialog's ownerThread.
  resip::DialogUsageManager& mDum;
  resip::InviteSessionHandle mInviteSessionHandle VLTO_GUARDED_BY(ownerThread());
  RemoteParticipantDialogSet& mDialogSet;
  resip::DialogId mDialogId VLTO_GUARDED_BY(ownerThread());
  State mState VLTO_GUARDED_BY(ownerThread()) = Connecting;
  // The peer's INVITE carried no offer and the leg is not yet accepted.
  bool mOfferRequired VLTO_GUARDED_BY(ownerThread()) = false;
  // Local hold requested; set and cleared together.
  bool mLocalVideoHold VLTO_GUARDED_BY(ownerThread()) = false;
  bool mLocalAudioHold VLTO_GUARDED_BY(ownerThread()) = false;
  // The peer's last SDP holds the non-audio and the audio stream.
  bool mRemoteVideoHold VLTO_GUARDED_BY(ownerThread()) = false;
  bool mRemoteAudioHold VLTO_GUARDED_BY(ownerThread()) = false;
  bool mHasVideo VLTO_GUARDED_BY(ownerThread()) = true;
  // upgrade asked to add or to remove video.
  bool mVideoUpgradeRequested VLTO_GUARDED_BY(ownerThread()) = false;
  bool mVideoDowngradeRequested VLTO_GUARDED_BY(ownerThread()) = false;
  // An offer that adds video is outstanding.
  bool mVideoUpgradeOfferSent VLTO_GUARDED_BY(ownerThread()) = false;
  resip::CallID mCallId VLTO_GUARDED_BY(ownerThread());
  // Digest nonce of the last challenge for this call.
  resip::Data mNonce VLTO_GUARDED_BY(ownerThread());
  resip::Data mInviteTransactionId VLTO_GUARDED_BY(ownerThread());
  CallMediaSettings mMediaSettings VLTO_GUARDED_BY(ownerThread());
  struct PendingRequest {
    PendingRequestType type = None;
    resip::NameAddr destination;
    resip::InviteSessionHandle destinationSession;
    uint32_t redirectCode = 0;
    uint32_t referMode = 0;
  } mPendingRequest VLTO_GUARDED_BY(ownerThread());
  // A remote offer kept until the host answers.
  std::unique_ptr<resip::SdpContents> mPendingOffer VLTO_GUARDED_BY(ownerThread());
  std::shared_ptr<resip::SdpContents> mLocalSdp VLTO_GUARDED_BY(ownerThread());
  std::shared_ptr<resip::SdpContents> mRemoteSdp VLTO_GUARDED_BY(ownerThread());
  // The subscription of the REFER this leg sent last, once known.
  resip::ClientSubscriptionHandle mReferSubscriptionHandle VLTO_GUARDED_BY(ownerThread());
  uint32_t mReferMode VLTO_GUARDED_BY(ownerThread()) = 2;
  // The out-of-dialog REFER waiting for the host, and how it came.
  std::unique_ptr<resip::SipMessage> mPendingOODReferMsg VLTO_GUARDED_BY(ownerThread());
  resip::ServerOutOfDialogReqHandle mPendingOODReferNoSubHandle VLTO_GUARDED_BY(ownerThread());
  resip::ServerSubscriptionHandle mPendingOODReferSubHandle VLTO_GUARDED_BY(ownerThread());

 private:
  // RFC 3261 section 21.6.4: how a waiting out-of-dialog REFER that no call
  // takes is answered.
  static constexpr unsigned kDeclineStatus = 603;

  // Which re-offer of this leg waits for its answer.
  enum class ReOffer { None, Hold, Unhold, IceRestart, Video };

  // The handle the host knows this leg by; 0 when it must hear nothing.
  ParticipantHandle reportedHandle() const;
  // The one report of the call's end.
  void reportTerminated(unsigned statusCode, const resip::SipMessage* msg);
  // The hold re-offer under way ended: the one hold report, with code.
  void finishHoldReOffer(int code);
  // The peer refused (or never answered) the re-offer under way.
  void reOfferFailed(int code);
  void reOffer(ReOffer kind);
  bool remoteHeld() const;
  bool isServerSessionNotAccepted();
  bool canReOffer();
  void sendInvite(const resip::NameAddr& destination, const resip::SdpContents* offer);
  // Ends an outgoing call whose INVITE was not answered (CANCEL for every
  // fork), or deletes its dialog set when the INVITE never went out.
  void endUnansweredCall();
  void onOfferInConnectedCall(const resip::SipMessage& msg, const resip::SdpContents& offer);
  // The leg of the call an INVITE's Replaces (RFC 3891) names; null when
  // it has none or names no call of this user agent.
  RemoteParticipant* replacedLeg(const resip::SipMessage& invite);
  bool offersVideoUpgrade(const resip::SdpContents& offer);
  void onOfferBuilt(bool ok, const resip::SdpContents& offer, bool postOfferAccept);
  void onAnswerBuilt(bool ok, const resip::SdpContents& answer, resip::InviteSessionHandle session,
                     bool postAnswerAccept, bool postAnswerAlert);
  void onInitialOfferBuilt(bool ok, const resip::SdpContents& offer,
                           const resip::NameAddr& destination);
  // A hold or resume the host asked for ended some other way than by the
  // answer to its re-offer (code: the status, -1 without one).
  void abandonHoldRequest(int code);

  bool localHold() const;

  // --- Transfers ---
  bool canRefer();
  void redirectUnansweredCall(const resip::NameAddr& destination, unsigned redirectCode);
  // The REFER went out: the transfer waits for its one outcome.
  void startTransfer(unsigned referMode);
  // The transfer's one outcome; nothing when none is owed.
  void finishTransfer(bool success, unsigned statusCode);
  // An outcome of a transfer that never started (or was dropped).
  void reportTransferOutcome(bool success, unsigned statusCode);
  // Whether h is the subscription of the transfer under way (the first one
  // seen once a REFER went out).
  bool ownsReferSubscription(resip::ClientSubscriptionHandle h);
  void endReferSubscription();
  // The NOTIFY's sipfrag status, evaluated; ended: the subscription ended
  // with it (nothing to unsubscribe).
  void evaluateReferNotify(resip::ClientSubscriptionHandle h, const resip::SipMessage& notify,
                           bool ended);
  void onReferUpdate(const char* what, resip::ClientSubscriptionHandle h,
                     const resip::SipMessage& notify);
  // The new call a REFER of the peer asks for: a dialog set like this
  // leg's, its first leg under a fresh handle with this call's video and
  // headers, related to this call.
  RemoteParticipant& makeReferredLeg(const resip::SipMessage& refer,
                                     const std::shared_ptr<ConversationProfile>& profile);
  void onReferredOfferBuilt(bool ok, const resip::SdpContents& offer,
                            const resip::SipMessage& refer,
                            const std::shared_ptr<resip::UserProfile>& profile,
                            resip::ServerSubscriptionHandle referSub);
  // Whether the leg still waits for the host with an out-of-dialog REFER.
  bool isPendingOODRefer() const;
  void keepPendingOODRefer(const resip::SipMessage& refer);
  // Answers the waiting REFER (statusCode, with contact as the only Contact
  // when given) and ends the leg with its dialog set; this is deleted.
  void answerPendingOODRefer(unsigned statusCode, const resip::NameAddr* contact);
  // The call ended: a transfer still deferred fails (487).
  void dropPendingTransfer();
  // The leg goes: a transfer whose outcome is still owed fails (487); its
  // NOTIFYs may come after the call ended, until the dialog goes.
  void abandonTransfer();
  // Holds the leg's liveness token: what finishes later (an offer or answer
  // being built) checks it before it touches the leg.
  std::weak_ptr<bool> aliveToken() const { return mAlive; }

  const std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
  ReOffer mReOffer VLTO_GUARDED_BY(ownerThread()) = ReOffer::None;
  // The local hold the peer took last (the flags hold the host's request).
  bool mLocalHoldInForce VLTO_GUARDED_BY(ownerThread()) = false;
  // The peer's last SDP holds every active stream.
  bool mRemoteHold VLTO_GUARDED_BY(ownerThread()) = false;
  bool mForkedLeg VLTO_GUARDED_BY(ownerThread()) = false;
  bool mTerminationReported VLTO_GUARDED_BY(ownerThread()) = false;
  // An answer is being built; accept asked meanwhile, so the 200 follows it.
  bool mAnswerInProgress VLTO_GUARDED_BY(ownerThread()) = false;
  bool mAcceptAfterAnswer VLTO_GUARDED_BY(ownerThread()) = false;
  // The peer's video upgrade offer waits for the host (acceptVideoUpgrade).
  bool mVideoUpgradeOfferPending VLTO_GUARDED_BY(ownerThread()) = false;
  // A REFER of this leg went out and its outcome is still owed.
  bool mTransferOpen VLTO_GUARDED_BY(ownerThread()) = false;
  // This leg unsubscribed from its REFER's subscription.
  bool mReferUnsubscribed VLTO_GUARDED_BY(ownerThread()) = false;
};

}  // namespace recon
