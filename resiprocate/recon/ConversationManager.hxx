#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dum/ClientPagerMessageHandler.hxx"
#include "dum/ClientSubscriptionHandler.hxx"
#include "dum/DialogSetHandler.hxx"
#include "dum/InviteSessionHandler.hxx"
#include "dum/OutOfDialogHandler.hxx"
#include "dum/RedirectHandler.hxx"
#include "dum/ServerPagerMessageHandler.hxx"
#include "dum/ServerSubscriptionHandler.hxx"
#include "recon/CallMediaSettings.hxx"
#include "recon/DtmfRequest.hxx"
#include "recon/IRtcRenderer.hxx"
#include "recon/ParticipantHandle.hxx"
#include "rutil/Data.hxx"
#include "stack/NameAddr.hxx"
#include "velto/vlto_rtc/mutex.h"
#include "velto/vlto_rtc/thread_checker.h"

namespace resip {
class ClientAuthManager;
class Contents;
class DialogUsageManager;
class DumCommand;
class SipMessage;
}  // namespace resip

namespace recon {

class ConversationProfile;
class MediaStackAdapter;
class Participant;
class RemoteParticipant;
class RemoteParticipantDialogSet;
class UserAgent;

// Call control: keeps the call legs by participant handle, turns every call
// operation into a command for the SIP processing thread, hands the dialog
// layer's INVITE-session callbacks to the leg that owns the dialog, owns the
// media stack adapter, and declares the event hooks through which the
// module's subclass reports to the host.
//
// Threads: the public operations may be called on any thread (host threads,
// the callback thread): they only draw ids, read the shutting-down flag and
// post. canAcceptCall, setExternalRenderer with wait, and the waits on the
// futures of the three queries block until the SIP processing thread has
// answered and must never run on that thread: these operations (the
// queries too, as nothing else can wait on their futures) abort there in
// debug builds. postCommand and the notify... operations are called on
// wrapper threads too. playInternalTone, and with it the
// onPlayingInternalTone hook, runs on its caller's thread. Everything else
// (the registry, the participants, the dialog-layer callbacks, every other
// hook, the wrapper's media notices included, which the call leg posts)
// belongs to the SIP processing thread.
class ConversationManager : public resip::InviteSessionHandler,
                            public resip::DialogSetHandler,
                            public resip::OutOfDialogHandler,
                            public resip::ClientSubscriptionHandler,
                            public resip::ServerSubscriptionHandler,
                            public resip::RedirectHandler,
                            public resip::ClientPagerMessageHandler,
                            public resip::ServerPagerMessageHandler {
 public:
  using HeaderList = CallMediaSettings::HeaderList;

  // Fork-select mode of the calls the module places (first 2xx wins).
  static constexpr uint32_t kForkSelectAutomatic = 2;
  // Fixed player ids of the internal tones.
  static constexpr uint32_t kDialTonePlayerId = 21;
  static constexpr uint32_t kRingTonePlayerId = 22;
  static constexpr uint32_t kCallWaitingTonePlayerId = 23;
  // Player events the media adapter reports.
  enum PlayerEvent : int { PlayerStarted = 0, PlayerStopped = 1, PlayerFailed = 2 };

  ConversationManager();
  ~ConversationManager() override;
  ConversationManager(const ConversationManager&) = delete;
  ConversationManager& operator=(const ConversationManager&) = delete;

  // --- Set-up ---
  // The user agent (not owned) that posts the commands and draws the ids;
  // set once by its constructor, before anything is posted.
  void setUserAgent(UserAgent* userAgent);
  UserAgent* getUserAgent() const;
  MediaStackAdapter* getMediaStackAdapter() const;
  // Right after the SIP processing thread started; does nothing.
  virtual void onDumThreadStarted() {}
  // SIP processing thread, during the user agent's shutdown: refuse new
  // calls, players and messages, end every participant and pending MESSAGE.
  virtual void shutdown();
  bool isShuttingDown() const { return mShuttingDown; }

  // --- Call operations (any thread; each posts one command) ---
  // A new call to dest on account accountId; its handle at once, 0 while
  // shutting down.
  ParticipantHandle createRemoteParticipant(const resip::NameAddr& dest, bool withVideo,
                                            uint32_t accountId, HeaderList headers,
                                            const std::string& displayName,
                                            uint32_t forkSelectMode = kForkSelectAutomatic);
  void alertParticipant(ParticipantHandle handle, bool earlyMedia);
  // Waits for the SIP processing thread: whether the call's offer can be
  // answered. False when the command could not run.
  bool canAcceptCall(ParticipantHandle handle);
  void sendDtmf(ParticipantHandle handle, const DtmfRequest& request, bool byInfo);
  void muteParticipant(ParticipantHandle handle, bool mute, bool isMicrophone);
  // handle 0 sets the camera preview. With wait, returns once the SIP
  // processing thread attached the renderer (or could not).
  void setExternalRenderer(ParticipantHandle handle, IRtcRenderer* renderer, bool flag, bool wait);
  void recordParticipant(ParticipantHandle handle, const std::string& path);
  void stopRecordParticipant(ParticipantHandle handle);
  void answerParticipant(ParticipantHandle handle, bool withVideo);
  void rejectParticipant(ParticipantHandle handle, int statusCode);
  void holdParticipant(ParticipantHandle handle, bool hold);
  // An incoming call not yet answered is redirected to dest with statusCode
  // (a 3xx; 302 when it is none); an established call is transferred to
  // dest by REFER (RFC 3515). mode says which progress of the new call
  // counts as success: 0 a 100, 18x or 2xx, 1 a 18x or 2xx, other values a
  // 2xx only. The outcome comes once: onParticipantRedirectSuccess or
  // onParticipantRedirectFailure. On a call waiting as an out-of-dialog
  // REFER it redirects that REFER.
  void redirectParticipant(ParticipantHandle handle, const resip::NameAddr& dest, int statusCode,
                           int mode);
  // Attended transfer: handle's peer is asked to call destHandle's peer and
  // replace that call (REFER with Replaces, RFC 3891); an incoming call not
  // yet answered is redirected there (302). The outcome as above.
  void redirectToParticipant(ParticipantHandle handle, ParticipantHandle destHandle, int mode);
  // A MESSAGE inside the call (body taken over); a failure comes as
  // onParticipantSendIMFailure.
  void sendIMToParticipant(ParticipantHandle handle, std::unique_ptr<resip::Contents> body);
  void destroyParticipant(ParticipantHandle handle);
  // The three queries: the caller, never the SIP processing thread, waits on
  // the future. It is always fulfilled (false or an empty text for an
  // unknown call) or, when the command was dropped, broken
  // (std::future_error): count that a failure.
  std::future<bool> getCallVideoState(ParticipantHandle handle);
  std::future<std::string> getCallNonce(ParticipantHandle handle);
  std::future<std::string> getCallStats(ParticipantHandle handle);
  void upgradeParticipant(ParticipantHandle handle, bool withVideo);
  void acceptUpgradeParticipant(ParticipantHandle handle, bool withVideo);
  void renegotiateParticipant(ParticipantHandle handle);
  // -1 keeps a number (and the rotation), a null path keeps the image.
  void setVideoParams(int deviceIndex, int width, int height, int frameRate, int bitrateKbps,
                      const char* noCameraImagePath, int rotation);

  // --- Players, tones, mixer, timers (any thread) ---
  // A new player id at once (0 while shutting down): a file (durationMs 0
  // loops) or, with an empty path, a tone, into the call (0 = none).
  uint32_t playFileOrTone(ParticipantHandle handle, std::string path, int tone, int durationMs);
  void stopPlayback(uint32_t playerId);
  // Starts or stops internal tone kind (0 dial, 1 ring, 2 call waiting);
  // slot (the caller's, calls for one slot serialised by the caller) holds 0
  // while the tone is off, else its player id.
  void playInternalTone(int kind, int* slot, bool start, std::string path);
  static bool isInternalTonePlayer(uint32_t playerId);
  void switchToCall(ParticipantHandle handle);
  void makeConference();
  // The call's invite time-out: onInviteTimeout after seconds.
  void startInviteTimeoutTimer(ParticipantHandle handle, uint32_t seconds);

  // --- Pager messages (any thread) ---
  // A MESSAGE (RFC 3428) with text to dest from the account: its id at once
  // (0 while shutting down), its result later through
  // onPagerMessageSentState. contentType is used when it reads as
  // type/subtype (with parameters), else the text goes as text/plain.
  PagerMessageId createPagerMessage(const resip::NameAddr& dest, uint32_t accountId,
                                    const resip::Data& text, const resip::Data& contentType,
                                    HeaderList headers);
  // From the media adapter's observers (wrapper threads).
  void notifyPlayerState(uint32_t playerId, int event);
  void notifyDevicesChanged(int flag);
  void notifyDefDeviceChanged(bool isMicrophone, std::string deviceId, bool delayed);

  // --- Services for the call legs, the dialog sets and the media side ---
  // Any thread: hands command (taken over) to the SIP processing thread.
  // Without a user agent it is dropped.
  void postCommand(std::unique_ptr<resip::DumCommand> command);
  // Any thread: delayMs > 0 posts a copy (clone) after the delay.
  virtual void postCommandDelayed(const resip::DumCommand& command, int64_t delayMs);
  ParticipantHandle getNewParticipantHandle();
  // Aborts (builds with checks) off the SIP processing thread.
  void checkOnSipThread() const;
  // SIP processing thread from here on.
  void registerParticipant(Participant* participant);
  void unregisterParticipant(Participant* participant);
  Participant* getParticipant(ParticipantHandle handle) const;
  // The call leg of handle, or null.
  RemoteParticipant* getRemoteParticipant(ParticipantHandle handle) const;
  // The dialog set of a call (the dialog layer owns it once bound); profile
  // may be null.
  RemoteParticipantDialogSet* createRemoteParticipantDialogSet(
      uint32_t forkSelectMode, std::shared_ptr<ConversationProfile> profile);
  // Whether a call of the account exists.
  virtual bool hasCallsOnAccount(uint32_t accId) const;
  // The account's local address changed: its calls re-offer from it.
  virtual void doRenegotiateCallsAfterPreferredAddrResolved(uint32_t accId);
  // Whether msg's SDP has a "video" line with a port other than 0.
  static bool messageOffersVideo(const resip::SipMessage& msg);
  void startVuMeterTimer();
  void startCallStatsTimer(ParticipantHandle handle);
  void startCallRenegotiateTimer(ParticipantHandle handle, int64_t delayMs);
  // The user agent's answer to digest challenges: it answers them as the
  // dialog layer's own manager does and first shows each 401/407 to
  // captureNonce.
  std::unique_ptr<resip::ClientAuthManager> makeClientAuthManager();
  // A 401/407 to one of our requests: the call with its Call-ID keeps the
  // nonce of its first WWW-Authenticate (else Proxy-Authenticate)
  // challenge, which GetCallNonceCmd reads.
  void captureNonce(const resip::SipMessage& challenge);
  // The factory of call legs: a WebRTC call leg.
  virtual RemoteParticipant* createRemoteParticipantInstance(ParticipantHandle handle,
                                                             resip::DialogUsageManager& dum,
                                                             RemoteParticipantDialogSet& dialogSet,
                                                             bool isInitialOutgoingLeg);

  // --- Work of the commands (SIP processing thread) ---
  void doPlayFileOrTone(uint32_t playerId, ParticipantHandle handle, const std::string& path,
                        int tone, int durationMs);
  void handlePlayerState(uint32_t playerId, int event);
  void doRecordParticipant(ParticipantHandle handle, const std::string& path);
  void doSwitchToCall(ParticipantHandle handle);
  void doMakeConference();
  void doCreatePagerMessage(PagerMessageId id, const resip::NameAddr& dest, uint32_t accountId,
                            const resip::Data& text, const resip::Data& contentType,
                            const HeaderList& headers);
  // Appends to the handle's INFO queue; arms the first tick only when the
  // queue was empty, so the pause before every digit holds.
  void queueDtmfInfo(ParticipantHandle handle, const DtmfRequest& request);
  void onDtmfInfoTimer(ParticipantHandle handle);
  // The VU-meter tick fired: the chain may be armed again (onVuMeterTimer).
  void onVuMeterTick();
  virtual void onCallStatsTimer(ParticipantHandle handle);

  // --- Event hooks (SIP processing thread, but onPlayingInternalTone) ---
  // Asked before an internal tone starts or stops; false vetoes it. Runs on
  // the thread that calls playInternalTone (a host or the callback thread).
  virtual bool onPlayingInternalTone(int tone, bool start);
  virtual void onInviteTimeout(ParticipantHandle handle);
  virtual void onVideoUpgraded(ParticipantHandle handle, bool withVideo, bool flag);
  virtual void onVuMeterTimer();
  virtual void onAudioDevicesChanged(int flag);
  virtual void onAudioDevicesDefChanged(bool isMicrophone, const std::string& deviceId,
                                        bool delayed);
  // A new incoming call leg, its offer unanswered.
  virtual void onIncomingParticipant(ParticipantHandle handle, const resip::SipMessage& msg,
                                     bool autoAnswer, ConversationProfile& conversationProfile) = 0;
  // The first media packet of a call (the wrapper's notice, which the call
  // leg posts to this thread).
  virtual void onFirstRtpPacketReceived(ParticipantHandle handle) = 0;
  // The peer offers video on a connected call.
  virtual void onUpgradeToVideoRequested(ParticipantHandle handle, bool flag) = 0;
  virtual bool onReceiveIMFromParticipant(ParticipantHandle handle, const resip::SipMessage& msg);
  // The call ended (msg may be null).
  virtual void onParticipantTerminated(ParticipantHandle handle, unsigned statusCode,
                                       const resip::SipMessage* msg) = 0;
  // The participant is gone (its destructor, or a failed creation).
  virtual void onParticipantDestroyed(ParticipantHandle handle) = 0;
  // 100 Trying of an outgoing call.
  virtual void onParticipantProceeding(ParticipantHandle handle, const resip::SipMessage& msg);
  // A provisional response.
  virtual void onParticipantAlerting(ParticipantHandle handle, const resip::SipMessage& msg) = 0;
  // The outgoing INVITE was answered.
  virtual void onParticipantConnected(ParticipantHandle handle, const resip::SipMessage& msg,
                                      bool withVideo) = 0;
  // The ACK of an answered incoming call.
  virtual void onParticipantConnectedConfirmed(ParticipantHandle handle,
                                               const resip::SipMessage& msg, bool withVideo);
  // DTMF received by INFO or by RTP (RFC 4733: the wrapper's notice, which
  // the call leg posts to this thread).
  virtual void onDtmfEvent(ParticipantHandle handle, int tone, int durationMs, bool up) = 0;
  // After the mixer switched to the call.
  virtual void onCallSwitched(ParticipantHandle handle) = 0;
  // A hold flag changed; code is the status of a rejected hold re-offer
  // (-1 without a response), else 0.
  virtual void onHoldStateChanged(ParticipantHandle handle, bool localHold, bool remoteHold,
                                  int code) = 0;
  // An answered re-offer that changed no hold flag.
  virtual void onParticipantOfferReceived(ParticipantHandle handle, const resip::SipMessage& msg);
  virtual void onPlayerState(uint32_t playerId, int state) = 0;
  // The hooks below have empty bodies here; the module's subclass reports
  // them to the host.
  // An out-of-dialog REFER made call leg handle, which waits for the host:
  // answerParticipant accepts it (the call to its Refer-To starts),
  // rejectParticipant refuses it with a code, redirectParticipant redirects
  // it, destroyParticipant declines it (603). Left alone it is declined
  // after 32*T1 (16 s), within the referrer's transaction time.
  virtual void onRequestOutgoingParticipant(ParticipantHandle handle,
                                            const resip::SipMessage& refer,
                                            ConversationProfile& conversationProfile);
  // An out-of-dialog NOTIFY for the account (answered 200 after the hook).
  virtual void onReceivedRequestNotify(uint32_t accountId, const resip::SipMessage& notify);
  // The final outcome of a MESSAGE sent with createPagerMessage: response
  // is the status code, a blank and the reason phrase ("200 OK"); it is
  // empty when the MESSAGE could not be sent (unknown account, a content
  // type that does not parse).
  virtual void onPagerMessageSentState(PagerMessageId id, bool success,
                                       const std::string& response);
  // A MESSAGE outside any dialog for the account (answered 200 before).
  virtual void onPagerMessageReceived(PagerMessageId id, uint32_t accountId,
                                      const resip::SipMessage& message);
  // Call relatedHandle takes over from call handle: made for the peer's
  // REFER (msg), or an INVITE with Replaces (msg) replaces it.
  virtual void onRelatedConversation(const resip::SipMessage& msg, ParticipantHandle relatedHandle,
                                     ParticipantHandle handle);
  // The one outcome of each transfer of the call (redirectParticipant,
  // redirectToParticipant); statusCode is the failure's SIP status (406
  // when the transfer could not start, 408 when its subscription ended
  // without news, 487 when the call ended first).
  virtual void onParticipantRedirectSuccess(ParticipantHandle handle);
  virtual void onParticipantRedirectFailure(ParticipantHandle handle, unsigned statusCode);
  // A MESSAGE sent inside the call failed: the response and a copy of the
  // MESSAGE's body (may be null).
  virtual void onParticipantSendIMFailure(ParticipantHandle handle,
                                          const resip::SipMessage& response,
                                          std::unique_ptr<resip::Contents> body);

  // --- resip::InviteSessionHandler: each goes to the session's call leg ---
  void onNewSession(resip::ClientInviteSessionHandle h, resip::InviteSession::OfferAnswerType oat,
                    const resip::SipMessage& msg) override;
  void onNewSession(resip::ServerInviteSessionHandle h, resip::InviteSession::OfferAnswerType oat,
                    const resip::SipMessage& msg) override;
  void onFailure(resip::ClientInviteSessionHandle h, const resip::SipMessage& msg) override;
  void onEarlyMedia(resip::ClientInviteSessionHandle h, const resip::SipMessage& msg,
                    const resip::SdpContents& sdp) override;
  void onProvisional(resip::ClientInviteSessionHandle h, const resip::SipMessage& msg) override;
  void onConnected(resip::ClientInviteSessionHandle h, const resip::SipMessage& msg) override;
  void onConnected(resip::InviteSessionHandle h, const resip::SipMessage& msg) override;
  void onConnectedConfirmed(resip::InviteSessionHandle h, const resip::SipMessage& msg) override;
  void onStaleCallTimeout(resip::ClientInviteSessionHandle h) override;
  void onTerminated(resip::InviteSessionHandle h, TerminatedReason reason,
                    const resip::SipMessage* related) override;
  void onForkDestroyed(resip::ClientInviteSessionHandle h) override;
  void onRedirected(resip::ClientInviteSessionHandle h, const resip::SipMessage& msg) override;
  void onAnswer(resip::InviteSessionHandle h, const resip::SipMessage& msg,
                const resip::SdpContents& sdp) override;
  void onOffer(resip::InviteSessionHandle h, const resip::SipMessage& msg,
               const resip::SdpContents& sdp) override;
  void onRemoteSdpChanged(resip::InviteSessionHandle h, const resip::SipMessage& msg,
                          const resip::SdpContents& sdp) override;
  void onOfferRequestRejected(resip::InviteSessionHandle h, const resip::SipMessage& msg) override;
  void onOfferRequired(resip::InviteSessionHandle h, const resip::SipMessage& msg) override;
  void onOfferRejected(resip::InviteSessionHandle h, const resip::SipMessage* msg) override;
  void onInfo(resip::InviteSessionHandle h, const resip::SipMessage& msg) override;
  void onInfoSuccess(resip::InviteSessionHandle h, const resip::SipMessage& msg) override;
  void onInfoFailure(resip::InviteSessionHandle h, const resip::SipMessage& msg) override;
  void onMessage(resip::InviteSessionHandle h, const resip::SipMessage& msg) override;
  void onMessageSuccess(resip::InviteSessionHandle h, const resip::SipMessage& msg) override;
  void onMessageFailure(resip::InviteSessionHandle h, const resip::SipMessage& msg) override;
  void onRefer(resip::InviteSessionHandle h, resip::ServerSubscriptionHandle sub,
               const resip::SipMessage& msg) override;
  void onReferNoSub(resip::InviteSessionHandle h, const resip::SipMessage& msg) override;
  void onReferRejected(resip::InviteSessionHandle h, const resip::SipMessage& msg) override;
  void onReferAccepted(resip::InviteSessionHandle h, resip::ClientSubscriptionHandle sub,
                       const resip::SipMessage& msg) override;
  using resip::InviteSessionHandler::onAnswer;
  using resip::InviteSessionHandler::onEarlyMedia;
  using resip::InviteSessionHandler::onOffer;

  // --- resip::DialogSetHandler ---
  void onTrying(resip::AppDialogSetHandle h, const resip::SipMessage& msg) override;
  void onNonDialogCreatingProvisional(resip::AppDialogSetHandle h,
                                      const resip::SipMessage& msg) override;

  // --- resip::OutOfDialogHandler (OPTIONS, NOTIFY, REFER) ---
  void onSuccess(resip::ClientOutOfDialogReqHandle h, const resip::SipMessage& response) override;
  void onFailure(resip::ClientOutOfDialogReqHandle h, const resip::SipMessage& response) override;
  void onReceivedRequest(resip::ServerOutOfDialogReqHandle h,
                         const resip::SipMessage& request) override;

  // --- resip::ClientSubscriptionHandler ("refer") ---
  void onUpdatePending(resip::ClientSubscriptionHandle h, const resip::SipMessage& notify,
                       bool outOfOrder) override;
  void onUpdateActive(resip::ClientSubscriptionHandle h, const resip::SipMessage& notify,
                      bool outOfOrder) override;
  void onUpdateExtension(resip::ClientSubscriptionHandle h, const resip::SipMessage& notify,
                         bool outOfOrder) override;
  void onTerminated(resip::ClientSubscriptionHandle h, const resip::SipMessage* msg) override;
  void onNewSubscription(resip::ClientSubscriptionHandle h,
                         const resip::SipMessage& notify) override;
  int onRequestRetry(resip::ClientSubscriptionHandle h, int retrySeconds,
                     const resip::SipMessage& msg) override;

  // --- resip::ServerSubscriptionHandler ("refer") ---
  void onNewSubscription(resip::ServerSubscriptionHandle h, const resip::SipMessage& sub) override;
  void onNewSubscriptionFromRefer(resip::ServerSubscriptionHandle h,
                                  const resip::SipMessage& refer) override;
  void onRefresh(resip::ServerSubscriptionHandle h, const resip::SipMessage& sub) override;
  void onTerminated(resip::ServerSubscriptionHandle h) override;
  void onNotifyRejected(resip::ServerSubscriptionHandle h, const resip::SipMessage& msg) override;
  void onError(resip::ServerSubscriptionHandle h, const resip::SipMessage& msg) override;
  void onExpiredByClient(resip::ServerSubscriptionHandle h, const resip::SipMessage& sub,
                         resip::SipMessage& notify) override;
  void onExpired(resip::ServerSubscriptionHandle h, resip::SipMessage& notify) override;
  bool hasDefaultExpires() const override;
  uint32_t getDefaultExpires() const override;

  // --- resip::RedirectHandler ---
  void onRedirectReceived(resip::AppDialogSetHandle h, const resip::SipMessage& response) override;
  bool onTryingNextTarget(resip::AppDialogSetHandle h, const resip::SipMessage& request) override;

  // --- resip::ClientPagerMessageHandler, resip::ServerPagerMessageHandler ---
  void onSuccess(resip::ClientPagerMessageHandle h, const resip::SipMessage& status) override;
  void onFailure(resip::ClientPagerMessageHandle h, const resip::SipMessage& status,
                 std::unique_ptr<resip::Contents> contents) override;
  void onMessageArrived(resip::ServerPagerMessageHandle h,
                        const resip::SipMessage& message) override;

 protected:
  // The subclass's constructor installs the adapter; its destructor shuts it
  // down and releases it before this class's destructor runs.
  void setMediaStackAdapter(std::unique_ptr<MediaStackAdapter> adapter);
  std::unique_ptr<MediaStackAdapter> releaseMediaStackAdapter();

  // The SIP processing thread, which owns the registry, the players and the
  // DTMF queues: the checker of the user agent's dialog usage manager, taken
  // by setUserAgent. Null before the first user agent. setUserAgent(nullptr)
  // keeps it: the participants that the dialog usage manager deletes while
  // the user agent is destroyed still check it; nothing does after that.
  const vlto_rtc::ThreadChecker* mSipThread = nullptr;

 private:
  friend class Participant;
  class SipMessageLoggingHandler;

  // The call an out-of-dialog REFER's Target-Dialog (RFC 4538) names; null
  // when it names none. Throws the stack's exception for an unreadable one.
  RemoteParticipant* legOfTargetDialog(const resip::SipMessage& refer);
  // The call leg that stands for an out-of-dialog REFER no call takes.
  RemoteParticipant* makePendingReferLeg(const std::shared_ptr<ConversationProfile>& profile);
  // Asks the host (onRequestOutgoingParticipant) to decide on the waiting
  // REFER of leg.
  void announcePendingRefer(RemoteParticipant& leg, const resip::SipMessage& refer,
                            const std::shared_ptr<ConversationProfile>& profile);
  void onOutOfDialogRefer(resip::ServerOutOfDialogReqHandle h, const resip::SipMessage& refer);
  void onOutOfDialogNotify(resip::ServerOutOfDialogReqHandle h, const resip::SipMessage& notify);
  // The sent MESSAGE of h is done: the hook once, then the usage ends.
  void finishPagerMessage(resip::ClientPagerMessageHandle h, bool success,
                          const resip::SipMessage& status);

  // Participant::setHandle: the participant now answers to its new handle
  // (an entry under oldHandle that is its own goes); no timer is armed.
  void rebindParticipant(Participant& participant, ParticipantHandle oldHandle);
  // Before a wait for the SIP processing thread: aborts (builds with checks)
  // on that thread, which would wait for itself.
  void checkOffSipThread() const;
  void sendNextDtmfInfoDigit(ParticipantHandle handle);
  // Answers whether the SDP of msg parses; logs it when it does not.
  static bool sdpBodyParses(const resip::SipMessage& msg);
  // Every leg of the registry, in handle order.
  std::vector<RemoteParticipant*> remoteParticipants() const;

  // Set once before anything is posted; cleared by the user agent's
  // destructor after the SIP processing thread ended. The media library's
  // notices post from its threads at any time: each post holds the lock
  // while it uses the user agent, so the destructor cannot run under it.
  mutable vlto_rtc::Mutex mUserAgentMutex;
  UserAgent* mUserAgent VLTO_GUARDED_BY(mUserAgentMutex) = nullptr;
  std::unique_ptr<MediaStackAdapter> mMediaStackAdapter;
  // Written by shutdown on the SIP processing thread, read by every thread.
  std::atomic<bool> mShuttingDown{false};
  // File and tone players that play into no call.
  std::set<uint32_t> mActivePlayers VLTO_GUARDED_BY(mSipThread);
  // Not owned: a participant registers itself and unregisters when deleted.
  std::map<ParticipantHandle, Participant*> mParticipants VLTO_GUARDED_BY(mSipThread);
  // Digits still to send by INFO, per call; an entry only while not empty.
  std::map<ParticipantHandle, std::deque<DtmfRequest>> mDtmfInfoQueues VLTO_GUARDED_BY(mSipThread);
  // One VU-meter tick chain at most.
  bool mVuMeterTimerArmed VLTO_GUARDED_BY(mSipThread) = false;
  // Each MESSAGE sent and not yet answered: its usage and its id.
  std::map<resip::ClientPagerMessageHandle, PagerMessageId> mPagerMessages
      VLTO_GUARDED_BY(mSipThread);
};

}  // namespace recon
