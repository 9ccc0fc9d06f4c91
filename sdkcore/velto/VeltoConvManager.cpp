/*
 * Sits between the module and the recon call control it derives from. Downwards, the module's call
 * operations become calls of the base class's participant functions, with the participant handle
 * serving as call id. Upwards, the base class and the media library call the hooks, which copy
 * what they need from the SIP message into a record and post it to the module, some of them from
 * media library threads. The media adapter is installed by the constructor, started by initMedia
 * and taken down by the destructor.
 */
#include "velto/VeltoConvManager.h"

#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "recon/ConversationProfile.hxx"
#include "recon/DtmfRequest.hxx"
#include "recon/LibWebRTCMediaStackAdapter.hxx"
#include "rutil/BaseException.hxx"
#include "rutil/Logger.hxx"
#include "stack/NameAddr.hxx"
#include "stack/PlainContents.hxx"
#include "stack/SipMessage.hxx"
#include "stack/Uri.hxx"
#include "velto/CallbackData.h"
#include "velto/EventPoster.h"
#include "velto/IniData.h"
#include "velto/LogLine.h"
#include "velto/vlto_rtc/typed_message_data.h"

namespace Velto {

namespace {

// A host without a camera (a test, a kiosk) sends the media library's
// moving test pattern instead when this variable is "1": the library then
// lists the pattern as its only camera.
constexpr char kTestPatternVariable[] = "VELTO_VIDEO_TEST_PATTERN";
// WebRTC reads field trials as pairs of name and group, each closed by a slash, so the last slash
// is part of the syntax.
constexpr char kTestPatternSwitch[] = "Velto-VideoTestPattern/Enabled/";

// The null test has to come first, as a std::string cannot be built from the null that getenv
// returns for an unset variable. Only the exact text 1 switches the pattern on; 0, true or an
// empty value leave the field trials empty.
std::string mediaFieldTrials() {
  const char* pattern = std::getenv(kTestPatternVariable);
  return pattern != nullptr && std::string(pattern) == "1" ? kTestPatternSwitch : "";
}
// A transfer of a ringing call redirects it with 302 (RFC 3261 section
// 21.3.3) ...
constexpr int kTransferRedirectStatus = 302;
// ... and one of an established call succeeds when the target answers (the
// sipfrag of a 2xx, RFC 3515 section 2.4.5).
constexpr int kTransferSucceedsOnAnswer = 2;

// One reader for the headers that hold a single party: h picks the header and name is just for the
// log. A missing header and an unreadable one both give an empty text, but only the latter is
// logged.
std::string partyTextOf(const resip::SipMessage& msg, const resip::SingleHeader<resip::NameAddr>& h,
                        const char* name) {
  if (!msg.exists(h)) {
    return std::string();
  }
  // The stack parses a header when it is first read, not on receipt, so a malformed one throws
  // here, in the middle of a hook. Caught here, it costs the event one text and not the whole
  // record.
  try {
    const resip::NameAddr& party = msg.header(h);
    return VeltoConvMgr::formatPartyText(party.displayName(), party.uri());
  } catch (const resip::BaseException& e) {
    VELTO_LOG_WARNING(<< "unreadable " << name << " header: " << e.what());
    return std::string();
  }
}

// The body of a received request as the stack encodes it, whatever its
// type; false when it has none or it cannot be read (a peer's mistake: the
// event is dropped, the request is answered all the same).
bool bodyTextOf(const resip::SipMessage& msg, std::string& text) {
  try {
    // The message keeps ownership of the body, so the pointer is not deleted and the text is
    // copied out.
    const resip::Contents* body = msg.getContents();
    if (body == nullptr) {
      return false;
    }
    text = body->getBodyData().toString();
    return true;
  } catch (const resip::BaseException& e) {
    VELTO_LOG_WARNING(<< "unreadable body of " << msg.brief() << ": " << e.what());
    return false;
  }
}

// The text of a text/plain body; false for any other.
bool plainTextOf(const resip::SipMessage& msg, std::string& text) {
  try {
    // The stack picks the class of the body by its content type. dynamic_cast of a null pointer
    // gives null, so this one test covers a message without a body as well as one of another type.
    const auto* plain = dynamic_cast<const resip::PlainContents*>(msg.getContents());
    if (plain == nullptr) {
      return false;
    }
    text = plain->text().toString();
    return true;
  } catch (const resip::BaseException& e) {
    VELTO_LOG_WARNING(<< "unreadable body of " << msg.brief() << ": " << e.what());
    return false;
  }
}

// The package of a NOTIFY's Event header without its parameters; empty when
// it has none.
std::string eventPackageOf(const resip::SipMessage& notify) {
  // Example: an Event header of message-summary;id=5 gives message-summary, since value() is the
  // token in front of the parameters.
  if (!notify.exists(resip::h_Event)) {
    return std::string();
  }
  try {
    return notify.header(resip::h_Event).value().toString();
  } catch (const resip::BaseException& e) {
    VELTO_LOG_WARNING(<< "unreadable Event header: " << e.what());
    return std::string();
  }
}

}  // namespace

// The adapter is installed here but not started; initMedia does that once the settings are known.
// The base class is complete when the initializers run, so installMediaAdapter may already call
// its setMediaStackAdapter. module is kept by reference and has to outlive this object.
VeltoConvMgr::VeltoConvMgr(EventPoster& module, bool useExternalRinger)
    : module(module), useExternalRinger(useExternalRinger), mediaAdapter(installMediaAdapter()) {}

// Takes the adapter back from the base class so that it is shut down and destroyed while this
// object's members and overrides still exist. Left to the base destructor, a hook called during
// the shutdown would no longer reach this class.
VeltoConvMgr::~VeltoConvMgr() {
  std::unique_ptr<recon::MediaStackAdapter> adapter = releaseMediaStackAdapter();
  // Also true after a failed start, see initMedia; an adapter that was never started is just
  // destroyed.
  if (mediaStarted) {
    adapter->shutdown();
  }
}

// The base class owns the adapter but knows it by its general type, so the typed pointer is kept
// for the calls that need the concrete class. It has to be read before the move, which empties the
// unique_ptr, and is valid until the destructor releases the adapter.
recon::LibWebRTCMediaStackAdapter* VeltoConvMgr::installMediaAdapter() {
  auto adapter = std::make_unique<recon::LibWebRTCMediaStackAdapter>(*this);
  recon::LibWebRTCMediaStackAdapter* typed = adapter.get();
  setMediaStackAdapter(std::move(adapter));
  return typed;
}

void VeltoConvMgr::initMedia(const IniData& settings) {
  recon::MediaInitSettings media;
  media.platformHandles = settings.platformHandles;
  media.logLevel = resip::stackLogLevel;
  media.recordStereo = settings.recordStereo;
  media.aes128Sha32Enabled = settings.aes128Sha32Enabled;
  media.vuMeterEnabled = settings.vuMeterEnabled;
  media.applicationName = settings.brandName;
  media.fieldTrials = mediaFieldTrials();
  // Set before the attempt, not after it, so that the destructor also shuts down a media library
  // that came up only in part.
  mediaStarted = true;
  if (!mediaAdapter->initialize(media)) {
    throw std::runtime_error("the media library did not start");
  }
  // Comes last because the devices are chosen only once the media library has started.
  takeDefaultDevices();
}

// Texts ----------------------------------------------------------------------

std::string VeltoConvMgr::sipMessageText(const resip::SipMessage& msg) {
  std::ostringstream text;
  // Writes the message in its wire form, headers and body. Records carry this copy because the
  // hooks are only lent the message, while a posted record may be read after the hook has
  // returned.
  msg.encode(text);
  return text.str();
}

// Builds the text the host sees for a party. Scheme sip, user 100, host pbx and port 5070 give
// sip:100@pbx:5070; with a display name, the name comes first in double quotes and the address
// follows in angle brackets. URI parameters are left out.
std::string VeltoConvMgr::formatPartyText(const resip::Data& displayName, const resip::Uri& uri) {
  // Some names arrive percent-encoded: Front%20Desk becomes Front Desk. A name without a percent
  // sign is used as it is.
  const resip::Data name =
      displayName.find('%') != resip::Data::npos ? displayName.urlDecoded() : displayName;
  std::ostringstream text;
  if (!name.empty()) {
    text << '"' << name << "\" <";
  }
  // Each part brings its own separator, so an empty part leaves no stray colon or at sign behind.
  if (!uri.scheme().empty()) {
    text << uri.scheme() << ':';
  }
  if (!uri.user().empty()) {
    text << uri.user() << '@';
  }
  if (!uri.host().empty()) {
    // A colon inside the host marks an IPv6 address, which needs brackets to keep its own colons
    // apart from the port: host ::1 with port 5070 gives [::1]:5070.
    const bool ipv6 = uri.host().find(':') != resip::Data::npos;
    text << (ipv6 ? "[" : "") << uri.host() << (ipv6 ? "]" : "");
  }
  // 0 means that the URI names no port; no default is put in its place.
  if (uri.port() != 0) {
    text << ':' << uri.port();
  }
  if (!name.empty()) {
    text << '>';
  }
  return text.str();
}

// The headers are read independently, so an unreadable From still leaves a usable To. Both outputs
// are overwritten in any case.
void VeltoConvMgr::getFromToText(const resip::SipMessage& msg, std::string& from, std::string& to) {
  from = partyTextOf(msg, resip::h_From, "From");
  to = partyTextOf(msg, resip::h_To, "To");
}

// CallControl ------------------------------------------------------------------

uint32_t VeltoConvMgr::placeCall(const resip::NameAddr& target, bool withVideo, uint32_t accId,
                                 CallControl::HeaderList headers, const std::string& displayName) {
  // The handle returned is the call id under which the hooks later report this call. headers was
  // taken by value, so it can be moved on without a second copy.
  return createRemoteParticipant(target, withVideo, accId, std::move(headers), displayName,
                                 kForkSelectAutomatic);
}

void VeltoConvMgr::startInviteTimeout(uint32_t callId, uint32_t seconds) {
  startInviteTimeoutTimer(callId, seconds);
}

void VeltoConvMgr::alertCall(uint32_t callId, bool earlyMedia) {
  alertParticipant(callId, earlyMedia);
}

bool VeltoConvMgr::canAcceptIncomingCall(uint32_t callId) {
  return canAcceptCall(callId);
}

void VeltoConvMgr::answerCall(uint32_t callId, bool withVideo) {
  answerParticipant(callId, withVideo);
}

void VeltoConvMgr::rejectCall(uint32_t callId, int statusCode) {
  rejectParticipant(callId, statusCode);
}

void VeltoConvMgr::holdCall(uint32_t callId, bool hold) {
  holdParticipant(callId, hold);
}

void VeltoConvMgr::muteMicrophone(uint32_t callId, bool mute) {
  muteParticipant(callId, mute, true);
}

void VeltoConvMgr::recordCall(uint32_t callId, const std::string& path) {
  recordParticipant(callId, path);
}

void VeltoConvMgr::stopRecording(uint32_t callId) {
  stopRecordParticipant(callId);
}

// Gives no result; the host learns of the end from the records that onParticipantTerminated and
// onParticipantDestroyed post.
void VeltoConvMgr::endCall(uint32_t callId) {
  destroyParticipant(callId);
}

// The text arrives through the future: get() blocks until it is there and rethrows an exception
// stored in its place. callNonce works the same way.
std::future<std::string> VeltoConvMgr::callStats(uint32_t callId) {
  return getCallStats(callId);
}

void VeltoConvMgr::renegotiateCall(uint32_t callId) {
  renegotiateParticipant(callId);
}

void VeltoConvMgr::switchAudioTo(uint32_t callId) {
  switchToCall(callId);
}

// playFileOrTone serves both kinds of playback: here the path is empty and the tone counts, while
// playFile passes a path and 0 as tone.
uint32_t VeltoConvMgr::playTone(uint32_t callId, int tone, int durationMs) {
  return playFileOrTone(callId, std::string(), tone, durationMs);
}

// Call control plays a file once for any duration but 0, which loops it.
uint32_t VeltoConvMgr::playFile(uint32_t callId, const std::string& path, bool loop) {
  return playFileOrTone(callId, path, 0, loop ? 0 : 1);
}

void VeltoConvMgr::conferenceCalls() {
  makeConference();
}

// The call may still be ringing or already be established, so the values for both cases go along
// and call control uses the one that fits.
void VeltoConvMgr::transferBlind(uint32_t callId, const resip::NameAddr& target) {
  redirectParticipant(callId, target, kTransferRedirectStatus, kTransferSucceedsOnAnswer);
}

// The target is another call of this manager and not an address, and no redirect status is passed,
// only the rule for success.
void VeltoConvMgr::transferAttended(uint32_t callId, uint32_t toCallId) {
  redirectToParticipant(callId, toCallId, kTransferSucceedsOnAnswer);
}

void VeltoConvMgr::sendDtmf(uint32_t callId, const std::string& digits, int durationMs, int gapMs,
                            bool byInfo) {
  // The qualified name reaches the base class's function, which this class's own sendDtmf hides.
  // The braces fill DtmfRequest by position, so the duration has to stay ahead of the gap.
  ConversationManager::sendDtmf(callId, recon::DtmfRequest{digits, durationMs, gapMs}, byInfo);
}

std::future<std::string> VeltoConvMgr::callNonce(uint32_t callId) {
  return getCallNonce(callId);
}

uint32_t VeltoConvMgr::sendMessage(const resip::NameAddr& target, uint32_t accId,
                                   const std::string& body, const std::string& contentType,
                                   CallControl::HeaderList headers) {
  // The strings are copied into the stack's own Data type, so the caller's body and contentType
  // need not outlive this call.
  return createPagerMessage(target, accId, resip::Data(body), resip::Data(contentType),
                            std::move(headers));
}

// Call control writes the slot before it returns; the module mutex keeps the
// slot's callers apart.
void VeltoConvMgr::playInternalTone(InternalTone tone, uint32_t* playerSlot, bool start,
                                    const std::string& ringToneFile) {
  // Call control works on an int slot and the callers keep a uint32_t, so the value goes through a
  // local and is stored back afterwards. A -1 in the int becomes 4294967295 in the caller's slot
  // and turns back into -1 on the next call. playerSlot must not be null.
  int slot = static_cast<int>(*playerSlot);
  ConversationManager::playInternalTone(tone, &slot, start, ringToneFile);
  *playerSlot = static_cast<uint32_t>(slot);
}

void VeltoConvMgr::stopPlayback(uint32_t playerId) {
  // Without the qualifier this function would call itself without end.
  ConversationManager::stopPlayback(playerId);
}

// Hooks ------------------------------------------------------------------------

template <typename Record>
void VeltoConvMgr::post(const vlto_rtc::Location& postedFrom, uint32_t id, Record record) {
  // The record is moved into a message allocated here and handed over to postEvent; nothing in
  // this class deletes it. The receiver knows the type only by id, so each event id has to keep
  // going with the same Record. postedFrom is filled in by the hooks, so it names the hook and not
  // this line.
  module.postEvent(postedFrom, id, new vlto_rtc::TypedMessageData<Record>(std::move(record)));
}

// The host that plays its own ring tone hears when it is to start and stop
// instead; the dial and call-waiting tones always play here.
bool VeltoConvMgr::onPlayingInternalTone(int tone, bool start) {
  // True lets the tone play here, and false keeps it silent because the host was told instead.
  // Starts and stops take the same path, so the host hears of both.
  if (!useExternalRinger || tone != kToneRing) {
    return true;
  }
  post(VLTO_FROM_HERE, kEventRingerState, RingerStateData{start});
  return false;
}

void VeltoConvMgr::onInviteTimeout(recon::ParticipantHandle handle) {
  VELTO_LOG_INFO(<< "onInviteTimeout callId:" << handle);
  post(VLTO_FROM_HERE, kEventCallInviteTimeout, CallIdData{handle});
}

void VeltoConvMgr::onVideoUpgraded(recon::ParticipantHandle handle, bool withVideo, bool flag) {
  post(VLTO_FROM_HERE, kEventCallVideoUpgraded, CallVideoUpgradeData{handle, withVideo, flag});
}

// One tick of the 100 ms VU-meter chain; without a factory there are no
// levels, and the chain ends.
void VeltoConvMgr::onVuMeterTimer() {
  // Returning without a new timer is what ends the chain; nothing in this function starts it
  // again.
  const auto factory = mediaAdapter->factory();
  if (factory == nullptr) {
    return;
  }
  VuMeterData levels;
  factory->GetAudioLevels(levels.level1, levels.level2);
  post(VLTO_FROM_HERE, kEventVuMeter, levels);
  // Each tick arms the next one only after its own work, so ticks from one chain do not pile up
  // when reading the levels takes long.
  startVuMeterTimer();
}

void VeltoConvMgr::onIncomingParticipant(recon::ParticipantHandle handle,
                                         const resip::SipMessage& msg, bool,
                                         recon::ConversationProfile& conversationProfile) {
  // All texts are copied out of msg now, since the record outlives this hook. An unreadable From
  // or To leaves an empty text, and the call is still announced.
  CallIncomingData incoming;
  incoming.callId = handle;
  incoming.accId = conversationProfile.accId();
  incoming.withVideo = messageOffersVideo(msg);
  getFromToText(msg, incoming.from, incoming.to);
  incoming.sipMessage = sipMessageText(msg);
  VELTO_LOG_INFO(<< "onIncomingParticipant callId:" << handle << " accId: " << incoming.accId);
  post(VLTO_FROM_HERE, kEventCallIncoming, std::move(incoming));
}

// A media library thread: only posts.
void VeltoConvMgr::onFirstRtpPacketReceived(recon::ParticipantHandle handle) {
  post(VLTO_FROM_HERE, kEventCallFirstRtpPacket, CallIdData{handle});
}

void VeltoConvMgr::onUpgradeToVideoRequested(recon::ParticipantHandle handle, bool flag) {
  post(VLTO_FROM_HERE, kEventCallVideoUpgradeRequested, VideoUpgradeData{handle, flag});
}

// msg is null when no SIP message ended the call; sipMessage then stays empty and statusCode alone
// tells the reason.
void VeltoConvMgr::onParticipantTerminated(recon::ParticipantHandle handle, unsigned statusCode,
                                           const resip::SipMessage* msg) {
  CallTerminatedData terminated;
  terminated.callId = handle;
  terminated.statusCode = statusCode;
  if (msg != nullptr) {
    terminated.sipMessage = sipMessageText(*msg);
  }
  VELTO_LOG_INFO(<< "onParticipantTerminated callId:" << handle << ", statusCode:" << statusCode);
  post(VLTO_FROM_HERE, kEventCallTerminated, std::move(terminated));
}

// The call leaves the mixer before the host hears that it is gone.
void VeltoConvMgr::onParticipantDestroyed(recon::ParticipantHandle handle) {
  if (recon::MediaStackAdapter* adapter = getMediaStackAdapter()) {
    adapter->releaseCall(handle);
  }
  VELTO_LOG_INFO(<< "onParticipantDestroyed callId:" << handle);
  // Uses the same event id as onParticipantTerminated, so a call that passes through both hooks
  // gives two records. This one is told apart by its status 0 and the true after it.
  post(VLTO_FROM_HERE, kEventCallTerminated, CallTerminatedData{handle, 0, true, std::string()});
}

void VeltoConvMgr::onParticipantProceeding(recon::ParticipantHandle handle,
                                           const resip::SipMessage& msg) {
  VELTO_LOG_INFO(<< "onParticipantProceeding callId:" << handle << " msg:" << msg.brief());
  sendCallProceedingCallback(handle, msg);
}

void VeltoConvMgr::onParticipantAlerting(recon::ParticipantHandle handle,
                                         const resip::SipMessage& msg) {
  VELTO_LOG_INFO(<< "onParticipantAlerting callId:" << handle << " msg:" << msg.brief());
  sendCallProceedingCallback(handle, msg);
}

// Proceeding and alerting both end here as one event, and the status code tells them apart. msg
// has to be a response, as a request has no status line. A 180 gives the code 180 and the text 180
// Ringing, if the peer sent the usual reason.
void VeltoConvMgr::sendCallProceedingCallback(recon::ParticipantHandle handle,
                                              const resip::SipMessage& msg) {
  const resip::StatusLine& status = msg.header(resip::h_StatusLine);
  CallProceedingData proceeding;
  proceeding.callId = handle;
  proceeding.statusCode = status.statusCode();
  proceeding.response = std::to_string(status.statusCode()) + " " + status.reason().toString();
  proceeding.sipMessage = sipMessageText(msg);
  post(VLTO_FROM_HERE, kEventCallProceeding, std::move(proceeding));
}

void VeltoConvMgr::onParticipantConnected(recon::ParticipantHandle handle,
                                          const resip::SipMessage& msg, bool withVideo) {
  VELTO_LOG_INFO(<< "onParticipantConnected callId:" << handle);
  handleConnected(handle, msg, withVideo);
}

void VeltoConvMgr::onParticipantConnectedConfirmed(recon::ParticipantHandle handle,
                                                   const resip::SipMessage& msg, bool withVideo) {
  VELTO_LOG_INFO(<< "onParticipantConnectedConfirmed callId:" << handle);
  handleConnected(handle, msg, withVideo);
}

// Both connected hooks come here and post the same event, so a call that triggers both is reported
// twice.
void VeltoConvMgr::handleConnected(recon::ParticipantHandle handle, const resip::SipMessage& msg,
                                   bool withVideo) {
  CallConnectedData connected;
  connected.callId = handle;
  connected.sipMessage = sipMessageText(msg);
  getFromToText(msg, connected.from, connected.to);
  connected.withVideo = withVideo;
  post(VLTO_FROM_HERE, kEventCallConnected, std::move(connected));
}

// Key down and key up alike; on a media library thread for DTMF in RTP.
void VeltoConvMgr::onDtmfEvent(recon::ParticipantHandle handle, int tone, int, bool) {
  VELTO_LOG_INFO(<< "onDtmfEvent callId: " << handle << " tone: " << tone);
  post(VLTO_FROM_HERE, kEventCallDtmfReceived,
       CallDtmfReceivedData{handle, static_cast<uint16_t>(tone)});
}

void VeltoConvMgr::onCallSwitched(recon::ParticipantHandle handle) {
  post(VLTO_FROM_HERE, kEventCallSwitched, CallIdData{handle});
}

void VeltoConvMgr::onHoldStateChanged(recon::ParticipantHandle handle, bool localHold,
                                      bool remoteHold, int code) {
  VELTO_LOG_INFO(<< "onHoldStateChanged callId:" << handle << " localHold:" << localHold
                 << " remoteHold:" << remoteHold);
  post(VLTO_FROM_HERE, kEventCallHeld, CallHeldData{handle, localHold, remoteHold, code});
}

void VeltoConvMgr::onPlayerState(uint32_t playerId, int state) {
  // The int is cast without a range test, so the numbers call control passes have to be those of
  // PlayerState.
  post(VLTO_FROM_HERE, kEventPlayerState,
       PlayerStateData{playerId, static_cast<PlayerState>(state)});
}

// The participant made for a peer's REFER is destroyed at once, so this hook places no outgoing
// call on a peer's request. It posts nothing itself.
void VeltoConvMgr::onRequestOutgoingParticipant(recon::ParticipantHandle handle,
                                                const resip::SipMessage& refer,
                                                recon::ConversationProfile&) {
  VELTO_LOG_INFO(<< "onRequestOutgoingParticipant callId:" << handle << " msg:" << refer.brief());
  destroyParticipant(handle);
}

void VeltoConvMgr::onReceivedRequestNotify(uint32_t accountId, const resip::SipMessage& notify) {
  SipNotifyData event;
  // The body decides whether there is an event at all, so it is read first. A missing or
  // unreadable Event header does not stop the post; it leaves the package empty.
  if (!bodyTextOf(notify, event.body)) {
    VELTO_LOG_INFO(<< "skip notify without body");
    return;
  }
  event.accId = accountId;
  event.event = eventPackageOf(notify);
  post(VLTO_FROM_HERE, kEventSipNotify, std::move(event));
}

void VeltoConvMgr::onPagerMessageSentState(recon::PagerMessageId id, bool success,
                                           const std::string& response) {
  post(VLTO_FROM_HERE, kEventMessageSent, MessageSentData{id, success, response});
}

void VeltoConvMgr::onPagerMessageReceived(recon::PagerMessageId id, uint32_t accountId,
                                          const resip::SipMessage& message) {
  MessageReceivedData received;
  // As for a NOTIFY, a message without a body is dropped, while an unreadable From leaves just
  // that text empty.
  if (!bodyTextOf(message, received.body)) {
    VELTO_LOG_INFO(<< "skip message without body");
    return;
  }
  received.msgId = id;
  received.accId = accountId;
  received.from = partyTextOf(message, resip::h_From, "From");
  post(VLTO_FROM_HERE, kEventMessageReceived, std::move(received));
}

// msg is the REFER that made the new call, or the INVITE with Replaces that
// takes the call over (no Refer-To: an empty text).
void VeltoConvMgr::onRelatedConversation(const resip::SipMessage& msg,
                                         recon::ParticipantHandle relatedHandle,
                                         recon::ParticipantHandle handle) {
  VELTO_LOG_INFO(<< "onRelatedConversation: relatedPartHandle:" << relatedHandle
                 << " origPartHandle=" << handle);
  CallRedirectData redirect;
  // The related handle comes first in the parameters, and both handles have the same type, so a
  // mix-up here would compile without notice.
  redirect.origCallId = handle;
  redirect.relatedCallId = relatedHandle;
  redirect.referTo = partyTextOf(msg, resip::h_ReferTo, "Refer-To");
  redirect.sipMessage = sipMessageText(msg);
  post(VLTO_FROM_HERE, kEventCallRedirected, std::move(redirect));
}

void VeltoConvMgr::onParticipantRedirectSuccess(recon::ParticipantHandle handle) {
  VELTO_LOG_INFO(<< "onParticipantRedirectSuccess callId:" << handle);
  // Success and failure share one event: the status 0 here stands for success, and
  // onParticipantRedirectFailure passes the code it was given.
  post(VLTO_FROM_HERE, kEventCallTransferred, CallTrasferredData{handle, 0, std::string()});
}

void VeltoConvMgr::onParticipantRedirectFailure(recon::ParticipantHandle handle,
                                                unsigned statusCode) {
  VELTO_LOG_INFO(<< "onParticipantRedirectFailure callId:" << handle
                 << " statusCode:" << statusCode);
  post(VLTO_FROM_HERE, kEventCallTransferred,
       CallTrasferredData{handle, statusCode, std::string()});
}

// A message inside a call is only logged and no event is posted. One that is not text/plain leaves
// just the first log line; the answer is true in either case.
bool VeltoConvMgr::onReceiveIMFromParticipant(recon::ParticipantHandle handle,
                                              const resip::SipMessage& msg) {
  VELTO_LOG_INFO(<< "onReceiveIMFromParticipant callId:" << handle << " msg:" << msg.brief());
  std::string text;
  if (plainTextOf(msg, text)) {
    VELTO_LOG_INFO(<< "onReceiveIMFromParticipant callId:" << handle << " IM Text=" << text);
  }
  return true;
}

// The unnamed last parameter owns the unsent content, which is released when the hook returns: the
// message is neither sent again nor reported to the host.
void VeltoConvMgr::onParticipantSendIMFailure(recon::ParticipantHandle handle,
                                              const resip::SipMessage& response,
                                              std::unique_ptr<resip::Contents>) {
  VELTO_LOG_INFO(<< "onParticipantSendIMFailure callId:" << handle << " msg:" << response.brief());
}

}  // namespace Velto
