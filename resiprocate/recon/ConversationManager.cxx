/*
 * Runs the calls of a user agent. Requests from any thread become commands posted to the agent,
 * and their work is done later on the SIP processing thread, which alone touches the participant
 * registry, the player set and the DTMF queues. Dialog-layer callbacks arrive on that same thread
 * and are passed to the call leg behind the session, after a check of the SDP where an unreadable
 * body matters. A user agent must be set before requests have any effect, and a media adapter
 * before media commands run.
 */
#include "recon/ConversationManager.hxx"

#include <utility>

#include "dum/ClientInviteSession.hxx"
#include "dum/ClientPagerMessage.hxx"
#include "dum/ServerInviteSession.hxx"
#include "recon/ConversationManagerCmds.hxx"
#include "recon/ConversationProfile.hxx"
#include "recon/LibWebRTCMediaStackAdapter.hxx"
#include "recon/LibWebRTCRemoteParticipant.hxx"
#include "recon/MediaStackAdapter.hxx"
#include "recon/Participant.hxx"
#include "recon/RemoteParticipant.hxx"
#include "recon/RemoteParticipantDialogSet.hxx"
#include "recon/UserAgent.hxx"
#include "rutil/Logger.hxx"
#include "rutil/ParseException.hxx"
#include "stack/Contents.hxx"
#include "stack/SdpContents.hxx"
#include "stack/SipMessage.hxx"

namespace recon {

namespace {

// The tick of the VU-meter levels and of the call statistics log.
constexpr int64_t kVuMeterTickMs = 100;
constexpr int64_t kCallStatsTickMs = 20000;
// Device notices settle this long before the hooks hear of them.
constexpr int64_t kDeviceNoticeDelayMs = 100;

// Any kind other than 0 and 1 counts as the call-waiting tone, here and in internalTonePlayerId.
// The two mappings must stay in step, or the log would name another tone than the one started:
// kind 7 gives "wait" here and kCallWaitingTonePlayerId there.
const char* internalToneName(int kind) {
  switch (kind) {
    case 0:
      return "dial";
    case 1:
      return "ring";
    default:
      return "wait";
  }
}

uint32_t internalTonePlayerId(int kind) {
  switch (kind) {
    case 0:
      return ConversationManager::kDialTonePlayerId;
    case 1:
      return ConversationManager::kRingTonePlayerId;
    default:
      return ConversationManager::kCallWaitingTonePlayerId;
  }
}

// The call leg a dialog-layer session belongs to: every INVITE dialog here
// is made by a RemoteParticipantDialogSet, whose dialogs are call legs.
RemoteParticipant* legOf(resip::AppDialogHandle appDialog) {
  // The cast checks the real type, so a dialog of another class yields null. Callers must test for
  // that and drop the callback.
  auto* leg = dynamic_cast<RemoteParticipant*>(appDialog.get());
  if (leg == nullptr) {
    ErrLog(<< "an INVITE session without a call leg");
  }
  return leg;
}

// Accepts each kind of invite session handle. A call with an AppDialogHandle picks the plain
// overload above, so the forwarding ends there.
template <typename SessionHandle>
RemoteParticipant* legOf(const SessionHandle& h) {
  return legOf(h->getAppDialog());
}

}  // namespace

ConversationManager::ConversationManager() : resip::InviteSessionHandler(false) {}

ConversationManager::~ConversationManager() = default;

// --- Set-up ---

void ConversationManager::setUserAgent(UserAgent* userAgent) {
  vlto_rtc::MutexLock lock(mUserAgentMutex);
  // Passing null detaches the agent but leaves mSipThread as it was, so the thread checks go on
  // working during teardown.
  if (userAgent != nullptr) {
    mSipThread = &userAgent->getDialogUsageManager().ownerThread();
  }
  mUserAgent = userAgent;
}

UserAgent* ConversationManager::getUserAgent() const {
  // The lock covers only the reading of the pointer. It does not keep the agent alive for the
  // caller once this returns.
  vlto_rtc::MutexLock lock(mUserAgentMutex);
  return mUserAgent;
}

MediaStackAdapter* ConversationManager::getMediaStackAdapter() const {
  return mMediaStackAdapter.get();
}

void ConversationManager::setMediaStackAdapter(std::unique_ptr<MediaStackAdapter> adapter) {
  mMediaStackAdapter = std::move(adapter);
}

// Ownership goes to the caller and getMediaStackAdapter returns null from then on. Play, record
// and conference work uses the adapter without a null test, so none of it may run afterwards.
std::unique_ptr<MediaStackAdapter> ConversationManager::releaseMediaStackAdapter() {
  return std::move(mMediaStackAdapter);
}

void ConversationManager::shutdown() {
  VLTO_DCHECK_RUN_ON(mSipThread);
  // Set before anything is ended, so that no new call, player or page message is accepted while
  // the existing ones go.
  mShuttingDown = true;
  // From a copy: ending a participant may take it out of the registry.
  const auto participants = mParticipants;
  for (const auto& [handle, participant] : participants) {
    // Ending one participant can unregister another. If ending 5 also removes 6, the copy still
    // holds the pointer to 6, but the registry no longer does, so 6 is skipped and its stale
    // pointer is never used.
    if (getParticipant(handle) == participant) {
      InfoLog(<< "Destroying participant: " << handle);
      participant->destroyParticipant();
    }
  }
  // MESSAGEs still unanswered go unsent or unheard.
  for (const auto& [usage, id] : mPagerMessages) {
    // A usage may have finished before this point, and its handle must not be followed then.
    if (usage.isValid()) {
      usage->end();
    }
  }
}

// --- Call operations (any thread) ---

ParticipantHandle ConversationManager::createRemoteParticipant(const resip::NameAddr& dest,
                                                               bool withVideo, uint32_t accountId,
                                                               HeaderList headers,
                                                               const std::string& displayName,
                                                               uint32_t forkSelectMode) {
  // Zero tells the caller that no call was started.
  if (mShuttingDown) {
    return 0;
  }
  // The handle is drawn here rather than by the command, so the caller can name the call before
  // its INVITE exists. Without a user agent it is 0 and the command below is dropped.
  const ParticipantHandle handle = getNewParticipantHandle();
  postCommand(std::make_unique<CreateRemoteParticipantCmd>(
      *this, handle, dest, accountId, withVideo, forkSelectMode, std::move(headers), displayName));
  return handle;
}

void ConversationManager::alertParticipant(ParticipantHandle handle, bool earlyMedia) {
  postCommand(std::make_unique<AlertParticipantCmd>(*this, handle, earlyMedia));
}

// Blocks the caller until the SIP thread has answered. Calling it on that thread would wait for a
// command that could never get its turn, hence the check.
bool ConversationManager::canAcceptCall(ParticipantHandle handle) {
  checkOffSipThread();
  auto command = std::make_unique<CanAcceptCallCmd>(*this, handle);
  // The future has to be taken before the command is moved away.
  std::future<bool> answer = command->answer();
  postCommand(std::move(command));
  try {
    // A command destroyed before it answers breaks its promise, and get() then throws instead of
    // blocking for good. That case counts as "cannot accept".
    return answer.get();
  } catch (const std::future_error& e) {
    WarningLog(<< "canAcceptCall " << handle << ": no answer (" << e.what() << ")");
    return false;
  }
}

void ConversationManager::sendDtmf(ParticipantHandle handle, const DtmfRequest& request,
                                   bool byInfo) {
  InfoLog(<< "sendDtmf '" << request.digits << "' to call: " << handle
          << " duration:" << request.durationMs << "/" << request.pauseMs);
  // INFO digits go through a queue for each call, where this class times them; RTP digits are
  // handed on as one whole request.
  if (byInfo) {
    postCommand(std::make_unique<QueueDtmfInfoCmd>(*this, handle, request));
  } else {
    postCommand(std::make_unique<InsertDtmfAsRtpCmd>(*this, handle, request));
  }
}

void ConversationManager::muteParticipant(ParticipantHandle handle, bool mute, bool isMicrophone) {
  postCommand(std::make_unique<MuteParticipantCmd>(*this, handle, mute, isMicrophone));
}

// With wait set, this returns once the command has reported back or been dropped, so the caller
// knows when the switch is over. Without it, the renderer must stay usable until the command has
// run.
void ConversationManager::setExternalRenderer(ParticipantHandle handle, IRtcRenderer* renderer,
                                              bool flag, bool wait) {
  auto command = std::make_unique<SetExternalRendererCmd>(*this, handle, renderer, flag);
  std::future<bool> done = command->done();
  postCommand(std::move(command));
  if (!wait) {
    return;
  }
  // Only the waiting form is barred from the SIP thread, because only that form can block it.
  checkOffSipThread();
  try {
    done.get();
  } catch (const std::future_error& e) {
    WarningLog(<< "setExternalRenderer " << handle << ": not handed on (" << e.what() << ")");
  }
}

void ConversationManager::recordParticipant(ParticipantHandle handle, const std::string& path) {
  postCommand(std::make_unique<RecordParticipantCmd>(*this, handle, path));
}

void ConversationManager::stopRecordParticipant(ParticipantHandle handle) {
  // The empty path is what turns the record command into a stop.
  postCommand(std::make_unique<RecordParticipantCmd>(*this, handle, std::string()));
}

void ConversationManager::answerParticipant(ParticipantHandle handle, bool withVideo) {
  postCommand(std::make_unique<AnswerParticipantCmd>(*this, handle, withVideo));
}

void ConversationManager::rejectParticipant(ParticipantHandle handle, int statusCode) {
  postCommand(std::make_unique<RejectParticipantCmd>(*this, handle, statusCode));
}

void ConversationManager::holdParticipant(ParticipantHandle handle, bool hold) {
  postCommand(std::make_unique<HoldParticipantCmd>(*this, handle, hold));
}

void ConversationManager::redirectParticipant(ParticipantHandle handle, const resip::NameAddr& dest,
                                              int statusCode, int mode) {
  postCommand(std::make_unique<RedirectParticipantCmd>(*this, handle, dest, statusCode, mode));
}

void ConversationManager::redirectToParticipant(ParticipantHandle handle,
                                                ParticipantHandle destHandle, int mode) {
  postCommand(std::make_unique<RedirectToParticipantCmd>(*this, handle, destHandle, mode));
}

// The body moves into the command, so the caller no longer owns it even when the command is
// dropped.
void ConversationManager::sendIMToParticipant(ParticipantHandle handle,
                                              std::unique_ptr<resip::Contents> body) {
  postCommand(std::make_unique<SendIMToParticipantCmd>(*this, handle, std::move(body)));
}

void ConversationManager::destroyParticipant(ParticipantHandle handle) {
  postCommand(std::make_unique<DestroyParticipantCmd>(*this, handle));
}

// Returns at once; the wait is the caller's. get() must not be called on the SIP thread, which has
// to run the command first, and it throws std::future_error if the command is dropped unanswered.
std::future<bool> ConversationManager::getCallVideoState(ParticipantHandle handle) {
  checkOffSipThread();
  auto command = std::make_unique<GetCallVideoStateCmd>(*this, handle);
  std::future<bool> answer = command->answer();
  postCommand(std::move(command));
  return answer;
}

// The future follows the same rules as that of getCallVideoState.
std::future<std::string> ConversationManager::getCallNonce(ParticipantHandle handle) {
  checkOffSipThread();
  auto command = std::make_unique<GetCallNonceCmd>(*this, handle);
  std::future<std::string> answer = command->answer();
  postCommand(std::move(command));
  return answer;
}

// The text is produced on the SIP thread, so the caller may have to wait for other commands to
// finish first.
std::future<std::string> ConversationManager::getCallStats(ParticipantHandle handle) {
  checkOffSipThread();
  auto command = std::make_unique<GetCallStatsCmd>(*this, handle);
  std::future<std::string> answer = command->answer();
  postCommand(std::move(command));
  return answer;
}

void ConversationManager::upgradeParticipant(ParticipantHandle handle, bool withVideo) {
  postCommand(std::make_unique<UpgradeParticipantCmd>(*this, handle, withVideo));
}

void ConversationManager::acceptUpgradeParticipant(ParticipantHandle handle, bool withVideo) {
  postCommand(std::make_unique<AcceptUpgradeParticipantCmd>(*this, handle, withVideo));
}

void ConversationManager::renegotiateParticipant(ParticipantHandle handle) {
  postCommand(std::make_unique<RenegotiateParticipantCmd>(*this, handle));
}

void ConversationManager::setVideoParams(int deviceIndex, int width, int height, int frameRate,
                                         int bitrateKbps, const char* noCameraImagePath,
                                         int rotation) {
  // The image path is copied because the command runs after this call has returned, when the
  // caller's buffer may be gone. A null pointer stays distinct from an empty path.
  SetVideoParamsCmd::Params params{
      deviceIndex,
      width,
      height,
      frameRate,
      bitrateKbps,
      rotation,
      noCameraImagePath != nullptr ? std::optional<std::string>(noCameraImagePath) : std::nullopt};
  postCommand(std::make_unique<SetVideoParamsCmd>(*this, std::move(params)));
}

// --- Players, tones, mixer, timers (any thread) ---

uint32_t ConversationManager::playFileOrTone(ParticipantHandle handle, std::string path, int tone,
                                             int durationMs) {
  if (mShuttingDown) {
    return 0;
  }
  // Player ids come from the same source as call handles, so the media side can tell a player from
  // a call by number alone.
  const uint32_t playerId = getNewParticipantHandle();
  postCommand(std::make_unique<PlayFileOrToneCmd>(*this, playerId, handle, std::move(path),
                                                  durationMs, tone));
  return playerId;
}

void ConversationManager::stopPlayback(uint32_t playerId) {
  postCommand(std::make_unique<StopPlaybackCmd>(*this, playerId));
}

// Switches one of the built-in tones on or off. The slot belongs to the caller and holds 0 while
// the tone is off, else its player id. A second start or a second stop therefore does nothing, and
// the hook hears of changes only. The slot is read and written without a lock, so its calls must
// not overlap.
void ConversationManager::playInternalTone(int kind, int* slot, bool start, std::string path) {
  if (mShuttingDown || slot == nullptr) {
    return;
  }
  if (start) {
    if (*slot != 0) {
      return;  // already on
    }
    DebugLog(<< "Start internal tone: " << internalToneName(kind));
    const uint32_t playerId = internalTonePlayerId(kind);
    // The slot counts the tone as on even when the hook plays it itself.
    *slot = static_cast<int>(playerId);
    // The hook runs on the calling thread, before anything is posted. If it returns false, no
    // player command follows.
    if (onPlayingInternalTone(kind, true)) {
      postCommand(std::make_unique<PlayInternalToneCmd>(*this, playerId, kind, std::move(path)));
    }
    return;
  }
  if (*slot == 0) {
    return;
  }
  DebugLog(<< "Stop internal tone: " << internalToneName(kind));
  if (onPlayingInternalTone(kind, false)) {
    // The id is read out of the slot before the slot is cleared below.
    postCommand(std::make_unique<StopPlaybackCmd>(*this, static_cast<uint32_t>(*slot)));
  }
  *slot = 0;
}

// Lets callers tell the fixed ids of the built-in tones from the ids that playFileOrTone hands
// out.
bool ConversationManager::isInternalTonePlayer(uint32_t playerId) {
  return playerId == kDialTonePlayerId || playerId == kRingTonePlayerId ||
         playerId == kCallWaitingTonePlayerId;
}

void ConversationManager::switchToCall(ParticipantHandle handle) {
  if (!mShuttingDown) {
    postCommand(std::make_unique<SwitchToCallCmd>(*this, handle));
  }
}

void ConversationManager::makeConference() {
  if (!mShuttingDown) {
    postCommand(std::make_unique<MakeConferenceCmd>(*this));
  }
}

void ConversationManager::startInviteTimeoutTimer(ParticipantHandle handle, uint32_t seconds) {
  // Widened before multiplying: 5,000,000 seconds are 5,000,000,000 ms, which no longer fits 32
  // bits.
  postCommandDelayed(InviteTimeoutTimerCmd(*this, handle), int64_t(seconds) * 1000);
}

PagerMessageId ConversationManager::createPagerMessage(const resip::NameAddr& dest,
                                                       uint32_t accountId, const resip::Data& text,
                                                       const resip::Data& contentType,
                                                       HeaderList headers) {
  PagerMessageId id = 0;
  {
    // The inner scope ends the lock before postCommand, which takes the same mutex. The agent is
    // tested and asked for the id under one lock, so it cannot be detached between the two steps.
    vlto_rtc::MutexLock lock(mUserAgentMutex);
    if (mShuttingDown || mUserAgent == nullptr) {
      return 0;
    }
    id = mUserAgent->getNewMessageId();
  }
  postCommand(std::make_unique<CreatePagerMessageCmd>(*this, id, dest, text, contentType, accountId,
                                                      std::move(headers)));
  return id;
}

// Lets a player report from its own thread; handlePlayerState does the work once the command runs
// on the SIP thread.
void ConversationManager::notifyPlayerState(uint32_t playerId, int event) {
  postCommand(std::make_unique<HandlePlayerStateCmd>(*this, playerId, event));
}

void ConversationManager::notifyDevicesChanged(int flag) {
  // Each notice posts a delayed command of its own; notices are not merged here.
  postCommandDelayed(DevicesChangedCmd(*this, flag), kDeviceNoticeDelayMs);
}

void ConversationManager::notifyDefDeviceChanged(bool isMicrophone, std::string deviceId,
                                                 bool delayed) {
  postCommandDelayed(DefDeviceChangedCmd(*this, isMicrophone, delayed, std::move(deviceId)),
                     kDeviceNoticeDelayMs);
}

// --- Services ---

void ConversationManager::postCommand(std::unique_ptr<resip::DumCommand> command) {
  // Held during the post as well, so setUserAgent cannot detach the agent halfway. Without an
  // agent the command is destroyed on return, which is how a waiting caller comes to see a broken
  // promise.
  vlto_rtc::MutexLock lock(mUserAgentMutex);
  if (mUserAgent != nullptr) {
    mUserAgent->postCommand(std::move(command));
  }
}

// Takes the command by reference and queues a clone, so callers can pass a temporary. Only
// commands that can be copied fit here; those that carry a promise go through postCommand.
void ConversationManager::postCommandDelayed(const resip::DumCommand& command, int64_t delayMs) {
  vlto_rtc::MutexLock lock(mUserAgentMutex);
  if (mUserAgent == nullptr) {
    return;
  }
  std::unique_ptr<resip::Message> copy(command.clone());
  if (copy == nullptr) {
    ErrLog(<< "a delayed command cannot be copied:" << command.brief());
    return;
  }
  // clone() returns the base message type. The copy of a DumCommand is one too, so the cast holds,
  // and release() passes ownership on without a second owner.
  mUserAgent->postCommand(
      std::unique_ptr<resip::DumCommand>(static_cast<resip::DumCommand*>(copy.release())), delayMs);
}

ParticipantHandle ConversationManager::getNewParticipantHandle() {
  vlto_rtc::MutexLock lock(mUserAgentMutex);
  // Zero stands for "no handle" throughout and is what callers get before an agent is set.
  return mUserAgent != nullptr ? mUserAgent->getNewParticipantHandle() : 0;
}

void ConversationManager::registerParticipant(Participant* participant) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  const ParticipantHandle handle = participant->getParticipantHandle();
  // The registry holds plain pointers and does not own them: a participant must unregister before
  // it is deleted. A handle already in use is taken over by the newcomer.
  mParticipants[handle] = participant;
  // Both timers are tried at each registration. The meter has a single timer for all calls, while
  // the statistics have a chain for each handle.
  startVuMeterTimer();
  startCallStatsTimer(handle);
}

void ConversationManager::unregisterParticipant(Participant* participant) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  const ParticipantHandle handle = participant->getParticipantHandle();
  InfoLog(<< "participant unregistered, handle=" << handle);
  // A handle another participant took over stays with it.
  const auto found = mParticipants.find(handle);
  // If B has been rebound to handle 5 while A still carries 5, the late unregistering of A finds B
  // there and leaves it alone.
  if (found != mParticipants.end() && found->second == participant) {
    mParticipants.erase(found);
  }
}

// Called after the participant has taken its new handle, with the old one passed in. The old entry
// goes only if it is still this participant's own.
void ConversationManager::rebindParticipant(Participant& participant, ParticipantHandle oldHandle) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  const auto found = mParticipants.find(oldHandle);
  if (found != mParticipants.end() && found->second == &participant) {
    mParticipants.erase(found);
  }
  // A participant whose handle is now 0 just leaves the registry and can no longer be reached by
  // number.
  if (participant.getParticipantHandle() != 0) {
    mParticipants[participant.getParticipantHandle()] = &participant;
  }
}

void ConversationManager::checkOnSipThread() const {
  VLTO_DCHECK_RUN_ON(mSipThread);
}

void ConversationManager::checkOffSipThread() const {
  // Before the first agent is set there is no SIP thread to compare with, so the check is skipped.
  if (mSipThread != nullptr) {
    VLTO_DCHECK_NOT_ON(mSipThread);
  }
}

// Null is a normal result: a command can arrive after its call has ended, so callers have to test
// for it.
Participant* ConversationManager::getParticipant(ParticipantHandle handle) const {
  VLTO_DCHECK_RUN_ON(mSipThread);
  const auto found = mParticipants.find(handle);
  return found != mParticipants.end() ? found->second : nullptr;
}

// Also null when the handle belongs to a participant that is not a call leg; casting a null
// pointer is harmless.
RemoteParticipant* ConversationManager::getRemoteParticipant(ParticipantHandle handle) const {
  return dynamic_cast<RemoteParticipant*>(getParticipant(handle));
}

std::vector<RemoteParticipant*> ConversationManager::remoteParticipants() const {
  VLTO_DCHECK_RUN_ON(mSipThread);
  // The legs are gathered into a separate list so that a caller's loop does not break when the
  // registry changes under it. The pointers remain unowned and are meant for use at once.
  std::vector<RemoteParticipant*> legs;
  for (const auto& [handle, participant] : mParticipants) {
    if (auto* leg = dynamic_cast<RemoteParticipant*>(participant)) {
      legs.push_back(leg);
    }
  }
  return legs;
}

RemoteParticipantDialogSet* ConversationManager::createRemoteParticipantDialogSet(
    uint32_t forkSelectMode, std::shared_ptr<ConversationProfile> profile) {
  return new RemoteParticipantDialogSet(*this, forkSelectMode, std::move(profile));
}

bool ConversationManager::hasCallsOnAccount(uint32_t accId) const {
  for (RemoteParticipant* leg : remoteParticipants()) {
    if (leg->isOnAccount(accId)) {
      return true;
    }
  }
  return false;
}

void ConversationManager::doRenegotiateCallsAfterPreferredAddrResolved(uint32_t accId) {
  StackLog(<< "doRenegotiateCallsAfterPreferredAddrResolved accId:" << accId);
  for (RemoteParticipant* leg : remoteParticipants()) {
    // Each leg gets the account id, including legs of other accounts; the choice is left to the
    // leg.
    leg->setPreferredLocalIpAndReIce(accId);
  }
}

// True only for a video line that is switched on: "m=video 0" means the stream is refused or off.
// A message without SDP, or with SDP that cannot be read, counts as offering no video.
bool ConversationManager::messageOffersVideo(const resip::SipMessage& msg) {
  const auto* sdp = dynamic_cast<const resip::SdpContents*>(msg.getContents());
  if (sdp == nullptr) {
    return false;
  }
  try {
    // The body is parsed on first access, so malformed text throws from here and not from
    // getContents().
    for (const auto& medium : sdp->session().media()) {
      if (medium.name() == "video" && medium.port() != 0) {
        return true;
      }
    }
  } catch (const resip::ParseException& e) {
    WarningLog(<< "messageOffersVideo: malformed SDP: " << e);
  }
  return false;
}

void ConversationManager::startVuMeterTimer() {
  VLTO_DCHECK_RUN_ON(mSipThread);
  // The armed flag allows one pending tick at a time, however many calls register. Without
  // participants, an adapter or an enabled meter, no tick is queued at all.
  if (mVuMeterTimerArmed || mParticipants.empty() || mMediaStackAdapter == nullptr ||
      !mMediaStackAdapter->vuMeterEnabled()) {
    return;
  }
  mVuMeterTimerArmed = true;
  postCommandDelayed(VuMeterTimerCmd(*this), kVuMeterTickMs);
}

void ConversationManager::startCallStatsTimer(ParticipantHandle handle) {
  // Below debug level nothing is queued. As each tick renews the chain through this method,
  // lowering the level also ends the chains already running.
  if (resip::isLogLevelEnabled(resip::Log::Debug)) {
    postCommandDelayed(CallStatsTimerCmd(*this, handle), kCallStatsTickMs);
  }
}

void ConversationManager::startCallRenegotiateTimer(ParticipantHandle handle, int64_t delayMs) {
  postCommandDelayed(CallRenegotiateTimerCmd(*this, handle), delayMs);
}

RemoteParticipant* ConversationManager::createRemoteParticipantInstance(
    ParticipantHandle handle, resip::DialogUsageManager& dum, RemoteParticipantDialogSet& dialogSet,
    bool isInitialOutgoingLeg) {
  // The cast is not checked: the installed adapter must be present and be a
  // LibWebRTCMediaStackAdapter, since it is dereferenced straight away.
  auto* mediaAdapter = static_cast<LibWebRTCMediaStackAdapter*>(getMediaStackAdapter());
  return new LibWebRTCRemoteParticipant(handle, *this, *mediaAdapter, dum, dialogSet,
                                        isInitialOutgoingLeg);
}

// --- Work of the commands (SIP processing thread) ---

void ConversationManager::doPlayFileOrTone(uint32_t playerId, ParticipantHandle handle,
                                           const std::string& path, int tone, int durationMs) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  // Handle 0 means playback outside a call. Only these players are tracked, and they are entered
  // before playing starts, so that their state reports find them.
  if (handle == 0) {
    mActivePlayers.insert(playerId);
  }
  mMediaStackAdapter->playAudio(playerId, handle, path, tone, durationMs);
}

// Keeps local playout running for as long as a tracked player needs it. Players bound to a call
// stop after the hook, since they were never put into mActivePlayers.
void ConversationManager::handlePlayerState(uint32_t playerId, int event) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  InfoLog(<< "handlePlayerState playerId:" << playerId << " event:" << event);
  // The hook hears of every player and comes first, before the tracking below changes.
  onPlayerState(playerId, event);
  if (mActivePlayers.count(playerId) == 0) {
    return;
  }
  switch (event) {
    case PlayerStarted:
      mMediaStackAdapter->initAndStartPlayout();
      break;
    case PlayerStopped:
      mActivePlayers.erase(playerId);
      // Playout is shared with the calls. If two players run and one stops, the other keeps it on;
      // after the last one, it stops only when no participant is registered either.
      if (mActivePlayers.empty() && mParticipants.empty()) {
        mMediaStackAdapter->stopPlayout();
      }
      break;
    default:
      mActivePlayers.erase(playerId);
      break;
  }
}

void ConversationManager::doRecordParticipant(ParticipantHandle handle, const std::string& path) {
  InfoLog(<< "rec call: " << handle << " path: " << path);
  mMediaStackAdapter->recordCall(handle, path);
}

void ConversationManager::doSwitchToCall(ParticipantHandle handle) {
  InfoLog(<< "Switch to call: " << handle);
  // The adapter is also told whether the handle is a known participant, because the call may have
  // ended since the request was posted.
  mMediaStackAdapter->switchToCall(handle, getParticipant(handle) != nullptr);
  onCallSwitched(handle);
}

void ConversationManager::doMakeConference() {
  VLTO_DCHECK_RUN_ON(mSipThread);
  InfoLog(<< "doMakeConference");
  // Mixing needs at least two participants; with fewer the request is dropped without notice.
  if (mParticipants.size() > 1) {
    mMediaStackAdapter->makeConference();
  }
}

// Sends DTMF by INFO one digit at a time, with a queue for each call. For "12" with a pause of 200
// ms, 1 goes out after 200 ms and 2 another 200 ms later. A request that arrives meanwhile waits
// its turn and then uses its own pause.
void ConversationManager::queueDtmfInfo(ParticipantHandle handle, const DtmfRequest& request) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  // An empty request must never be queued, because the sender takes the first digit without
  // testing for one.
  if (request.digits.empty()) {
    return;
  }
  std::deque<DtmfRequest>& queue = mDtmfInfoQueues[handle];
  // Read before the push: a queue that already has entries has a timer pending, and a second one
  // would send its digits too fast.
  const bool wasEmpty = queue.empty();
  queue.push_back(request);
  if (wasEmpty) {
    postCommandDelayed(InsertDtmfAsInfoCmd(*this, handle), request.pauseMs);
  }
}

void ConversationManager::onDtmfInfoTimer(ParticipantHandle handle) {
  // During shutdown the chain ends here, as no further timer is posted.
  if (!mShuttingDown) {
    sendNextDtmfInfoDigit(handle);
  }
}

void ConversationManager::sendNextDtmfInfoDigit(ParticipantHandle handle) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  const auto found = mDtmfInfoQueues.find(handle);
  // No entry means nothing is left to send. Entries are erased as soon as they run empty, so the
  // queue found below has a head.
  if (found == mDtmfInfoQueues.end()) {
    return;
  }
  std::deque<DtmfRequest>& queue = found->second;
  DtmfRequest& head = queue.front();
  // If the call has gone, the digits are still taken off one by one, so the queue empties and its
  // entry disappears instead of staying in the map.
  if (RemoteParticipant* leg = getRemoteParticipant(handle)) {
    leg->insertDtmfAsInfo(head.digits.front(), head.durationMs);
  }
  head.digits.erase(0, 1);
  // head refers to the front element and must not be used after this pop.
  if (head.digits.empty()) {
    queue.pop_front();
  }
  if (queue.empty()) {
    mDtmfInfoQueues.erase(found);
    return;
  }
  // The pause is read from the present front, which may be the next request: after the last digit
  // of one with 200 ms, a following one with 500 ms waits 500.
  postCommandDelayed(InsertDtmfAsInfoCmd(*this, handle), queue.front().pauseMs);
}

void ConversationManager::onVuMeterTick() {
  VLTO_DCHECK_RUN_ON(mSipThread);
  // Cleared before the hook, so that a startVuMeterTimer called while it runs can arm the next
  // tick.
  mVuMeterTimerArmed = false;
  onVuMeterTimer();
}

void ConversationManager::onCallStatsTimer(ParticipantHandle handle) {
  // Looks the call up afresh on each tick, because 20 seconds may have passed since the timer was
  // set and the leg may be gone.
  auto* leg = dynamic_cast<LibWebRTCRemoteParticipant*>(getParticipant(handle));
  if (leg == nullptr) {
    return;  // the call ended: so does the chain
  }
  const std::string stats = leg->getCallStats();
  DebugLog(<< "call stats of " << handle << ": " << stats);
  // Armed again only after the statistics are read, so ticks of one call never pile up.
  startCallStatsTimer(handle);
}

// --- Hooks with a body ---

bool ConversationManager::onPlayingInternalTone(int, bool) {
  // True lets playInternalTone go on and post the player command. An override that handles the
  // tone itself returns false, on stopping as well as on starting.
  return true;
}

// This hook and the empty ones after it are optional: a subclass overrides those it needs, and the
// rest do nothing.
void ConversationManager::onInviteTimeout(ParticipantHandle) {}

void ConversationManager::onVideoUpgraded(ParticipantHandle, bool, bool) {}

void ConversationManager::onVuMeterTimer() {}

void ConversationManager::onAudioDevicesChanged(int) {}

void ConversationManager::onAudioDevicesDefChanged(bool, const std::string&, bool) {}

bool ConversationManager::onReceiveIMFromParticipant(ParticipantHandle, const resip::SipMessage&) {
  return false;
}

void ConversationManager::onParticipantProceeding(ParticipantHandle, const resip::SipMessage&) {}

void ConversationManager::onParticipantConnectedConfirmed(ParticipantHandle,
                                                          const resip::SipMessage&, bool) {}

void ConversationManager::onParticipantOfferReceived(ParticipantHandle, const resip::SipMessage&) {}

void ConversationManager::onRequestOutgoingParticipant(ParticipantHandle, const resip::SipMessage&,
                                                       ConversationProfile&) {}

void ConversationManager::onReceivedRequestNotify(uint32_t, const resip::SipMessage&) {}

void ConversationManager::onPagerMessageSentState(PagerMessageId, bool, const std::string&) {}

void ConversationManager::onPagerMessageReceived(PagerMessageId, uint32_t,
                                                 const resip::SipMessage&) {}

void ConversationManager::onRelatedConversation(const resip::SipMessage&, ParticipantHandle,
                                                ParticipantHandle) {}

void ConversationManager::onParticipantRedirectSuccess(ParticipantHandle) {}

void ConversationManager::onParticipantRedirectFailure(ParticipantHandle, unsigned) {}

void ConversationManager::onParticipantSendIMFailure(ParticipantHandle, const resip::SipMessage&,
                                                     std::unique_ptr<resip::Contents>) {}

// --- resip::InviteSessionHandler: each goes to the session's call leg ---

bool ConversationManager::sdpBodyParses(const resip::SipMessage& msg) {
  // A message without SDP passes, because there is nothing in it that could fail to parse.
  const auto* sdp = dynamic_cast<const resip::SdpContents*>(msg.getContents());
  if (sdp == nullptr) {
    return true;
  }
  try {
    // Called only for its effect: it forces the parse that would otherwise happen later, inside
    // the call leg, where the exception would surface in the middle of its work.
    sdp->session();
    return true;
  } catch (const resip::ParseException& e) {
    WarningLog(<< "malformed SDP in " << msg.brief() << ": " << e);
    return false;
  }
}

void ConversationManager::onNewSession(resip::ClientInviteSessionHandle h,
                                       resip::InviteSession::OfferAnswerType oat,
                                       const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  // Like the other callbacks that follow, this one is dropped when the session has no leg; legOf
  // has already logged it.
  if (RemoteParticipant* leg = legOf(h)) {
    leg->onNewSession(h, oat, msg);
  }
}

void ConversationManager::onNewSession(resip::ServerInviteSessionHandle h,
                                       resip::InviteSession::OfferAnswerType oat,
                                       const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  // The leg is looked up before the SDP check because both outcomes need it.
  RemoteParticipant* leg = legOf(h);
  if (leg == nullptr) {
    return;
  }
  if (!sdpBodyParses(msg)) {
    // RFC 3261 section 21.4.26: the offer cannot be read. The host never
    // hears of this call.
    leg->silence();
    // Comes after silence(), so that whatever the rejection sets off reaches a leg that is already
    // quiet.
    h->reject(488);
    return;
  }
  leg->onNewSession(h, oat, msg);
}

void ConversationManager::onFailure(resip::ClientInviteSessionHandle h,
                                    const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  if (RemoteParticipant* leg = legOf(h)) {
    leg->onFailure(h, msg);
  }
}

void ConversationManager::onEarlyMedia(resip::ClientInviteSessionHandle h,
                                       const resip::SipMessage& msg,
                                       const resip::SdpContents& sdp) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  // Tested before the leg is looked up, as the sdp argument may not be read when the message's
  // body does not parse.
  if (!sdpBodyParses(msg)) {
    return;  // the 2xx may still bring a usable answer
  }
  if (RemoteParticipant* leg = legOf(h)) {
    leg->onEarlyMedia(h, msg, sdp);
  }
}

void ConversationManager::onProvisional(resip::ClientInviteSessionHandle h,
                                        const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  if (RemoteParticipant* leg = legOf(h)) {
    leg->onProvisional(h, msg);
  }
}

void ConversationManager::onConnected(resip::ClientInviteSessionHandle h,
                                      const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  if (RemoteParticipant* leg = legOf(h)) {
    leg->onConnected(h, msg);
  }
}

// This overload takes the general session handle and the one before it the client handle, so the
// leg is told which kind of session connected.
void ConversationManager::onConnected(resip::InviteSessionHandle h, const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  if (RemoteParticipant* leg = legOf(h)) {
    leg->onConnected(h, msg);
  }
}

void ConversationManager::onConnectedConfirmed(resip::InviteSessionHandle h,
                                               const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  if (RemoteParticipant* leg = legOf(h)) {
    leg->onConnectedConfirmed(h, msg);
  }
}

void ConversationManager::onStaleCallTimeout(resip::ClientInviteSessionHandle h) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  if (RemoteParticipant* leg = legOf(h)) {
    leg->onStaleCallTimeout(h);
  }
}

void ConversationManager::onTerminated(resip::InviteSessionHandle h, TerminatedReason reason,
                                       const resip::SipMessage* related) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  if (RemoteParticipant* leg = legOf(h)) {
    // related is a pointer and is passed on untested, so the leg has to allow for null.
    leg->onTerminated(h, reason, related);
  }
}

void ConversationManager::onForkDestroyed(resip::ClientInviteSessionHandle h) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  if (RemoteParticipant* leg = legOf(h)) {
    leg->onForkDestroyed(h);
  }
}

void ConversationManager::onRedirected(resip::ClientInviteSessionHandle h,
                                       const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  if (RemoteParticipant* leg = legOf(h)) {
    leg->onRedirected(h, msg);
  }
}

void ConversationManager::onAnswer(resip::InviteSessionHandle h, const resip::SipMessage& msg,
                                   const resip::SdpContents& sdp) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  // Checked before the leg sees it, so an unreadable answer ends the session even when no leg is
  // found.
  if (!sdpBodyParses(msg)) {
    // The answer cannot be used: the call goes (BYE after the ACK).
    h->end();
    return;
  }
  if (RemoteParticipant* leg = legOf(h)) {
    leg->onAnswer(h, msg, sdp);
  }
}

void ConversationManager::onOffer(resip::InviteSessionHandle h, const resip::SipMessage& msg,
                                  const resip::SdpContents& sdp) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  if (!sdpBodyParses(msg)) {
    // 488 refuses just this offer. Unlike in onAnswer, the session itself is not ended here.
    h->reject(488);
    return;
  }
  if (RemoteParticipant* leg = legOf(h)) {
    leg->onOffer(h, msg, sdp);
  }
}

void ConversationManager::onRemoteSdpChanged(resip::InviteSessionHandle h,
                                             const resip::SipMessage& msg,
                                             const resip::SdpContents& sdp) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  if (!sdpBodyParses(msg)) {
    return;  // the session keeps the description it had
  }
  if (RemoteParticipant* leg = legOf(h)) {
    leg->onRemoteSdpChanged(h, msg, sdp);
  }
}

void ConversationManager::onOfferRequestRejected(resip::InviteSessionHandle h,
                                                 const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  if (RemoteParticipant* leg = legOf(h)) {
    leg->onOfferRequestRejected(h, msg);
  }
}

void ConversationManager::onOfferRequired(resip::InviteSessionHandle h,
                                          const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  if (RemoteParticipant* leg = legOf(h)) {
    leg->onOfferRequired(h, msg);
  }
}

void ConversationManager::onOfferRejected(resip::InviteSessionHandle h,
                                          const resip::SipMessage* msg) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  if (RemoteParticipant* leg = legOf(h)) {
    // msg may be null, for which the leg must be ready.
    leg->onOfferRejected(h, msg);
  }
}

// --- resip::DialogSetHandler ---

void ConversationManager::onTrying(resip::AppDialogSetHandle h, const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  // Dialog sets of other kinds also report here. The cast picks out those of calls, and the rest
  // only leave a log line.
  if (auto* dialogSet = dynamic_cast<RemoteParticipantDialogSet*>(h.get())) {
    dialogSet->onTrying(h, msg);
    return;
  }
  InfoLog(<< "onTrying(AppDialogSetHandle): " << msg.brief());
}

void ConversationManager::onNonDialogCreatingProvisional(resip::AppDialogSetHandle h,
                                                         const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  // Sorted in the same way as in onTrying: a call's dialog set gets the response, any other is
  // logged.
  if (auto* dialogSet = dynamic_cast<RemoteParticipantDialogSet*>(h.get())) {
    dialogSet->onNonDialogCreatingProvisional(h, msg);
    return;
  }
  InfoLog(<< "onNonDialogCreatingProvisional(AppDialogSetHandle): " << msg.brief());
}

// --- resip::RedirectHandler ---

void ConversationManager::onRedirectReceived(resip::AppDialogSetHandle,
                                             const resip::SipMessage& response) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  // Logged only; nothing about the call is changed or decided at this point.
  InfoLog(<< "onRedirectReceived(AppDialogSetHandle): " << response.brief());
}

bool ConversationManager::onTryingNextTarget(resip::AppDialogSetHandle,
                                             const resip::SipMessage& request) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  InfoLog(<< "onTryingNextTarget(AppDialogSetHandle): " << request.brief());
  // True agrees to each further target, so a redirected request is never held back here.
  return true;
}

}  // namespace recon
