// The module's call and mixer operations and its reactions to call events:
// each operation checks the call's record in the registry, updates it and
// hands the request to call control; each reaction brings the record in step
// with what call control reports, steers the audio and the internal tones,
// and decides whether the host hears of the event.

#include <algorithm>
#include <exception>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "stack/NameAddr.hxx"
#include "velto/CallControl.h"
#include "velto/DestData.h"
#include "velto/FileUtil.h"
#include "velto/LogLine.h"
#include "velto/OutText.h"
#include "velto/SipHeaderText.h"
#include "velto/VeltoModule.h"
#include "velto/vlto_rtc/location.h"
#include "velto/vlto_rtc/typed_message_data.h"

namespace Velto {

namespace {

// Operations whose part of call control is still to come answer as an
// uninitialised module does: nothing was done.
constexpr ErrorCode kCallControlMissing = VELTO_ERR_NOT_INITIALIZED;

// RFC 3261 section 21.4.24: the callee is busy (single-call mode, and any
// rejection code the host gives that is no final failure status).
constexpr int kBusyHere = 486;
// RFC 3261 section 21.4.26: the offer cannot be answered.
constexpr int kNotAcceptableHere = 488;
// Final failure statuses, RFC 3261 sections 21.4 to 21.6.
constexpr int kFirstFailureStatus = 400;
constexpr int kLastFailureStatus = 699;

// The shortest invite time-out, in seconds.
constexpr uint32_t kMinInviteTimeoutSeconds = 5;
// How long an ended call's last SIP message stays readable.
constexpr int kEndedCallTextMs = 2500;

// The ending of the only files Call_PlayFile takes.
constexpr const char* kMp3Extension = ".mp3";

// Tone durations of Call_PlayTone, in ms (0 plays until stopped).
constexpr int kMinToneMs = 250;
constexpr int kMaxToneMs = 10000;

int rejectionStatus(uint16_t statusCode) {
  return statusCode >= kFirstFailureStatus && statusCode <= kLastFailureStatus ? statusCode
                                                                               : kBusyHere;
}

// Call_SendDtmf: how long each digit sounds and the gap before each, in ms.
constexpr int kMinDtmfMs = 50;
constexpr int kMaxDtmfMs = 5000;
constexpr int kMinDtmfGapMs = 30;
constexpr int kMaxDtmfGapMs = 500;
// The method that sends the digits by SIP INFO; any other, as RTP events.
constexpr uint8_t kDtmfByInfo = 1;

std::string dtmfDigitsOf(const char* tones) {
  static const std::string kDtmfKeys = ",0123456789*#ABCDabcd";
  std::string digits;
  for (const char* key = tones; *key != '\0'; ++key) {
    if (kDtmfKeys.find(*key) != std::string::npos) {
      digits += *key;
    }
  }
  return digits;
}

int toneDuration(uint16_t durationMs) {
  return durationMs == 0 ? 0 : std::clamp<int>(durationMs, kMinToneMs, kMaxToneMs);
}

bool endsWith(const std::string& text, const std::string& ending) {
  return text.size() >= ending.size() &&
         text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

bool ringingIncoming(const CallRecord& call) {
  return call.incoming && call.state == kCallIncoming;
}

bool beingSetUp(const CallRecord& call) {
  return call.state == kCallOutgoing || call.state == kCallProceeding;
}

}  // namespace

// Calls ------------------------------------------------------------------

ErrorCode VeltoModule::invite(DestData* dest, uint32_t* callId) {
  std::unique_ptr<DestData> record(dest);
  return whenInitialized([&]() VLTO_REQUIRES(mutex) {
    if (record == nullptr) {
      return VELTO_ERR_ARGUMENT_NULL;
    }
    uint32_t placed = 0;
    const ErrorCode result = placeCall(*record, placed);
    if (result == VELTO_SUCCESS && callId != nullptr) {
      *callId = placed;
    }
    return result;
  });
}

ErrorCode VeltoModule::placeCall(DestData& dest, uint32_t& callId) {
  const bool hadCalls = registry->hasCalls();
  if (settings->singleCallMode && hadCalls) {
    return VELTO_ERR_SINGLE_CALL_MODE;
  }
  resip::NameAddr target;
  const ErrorCode resolved = registry->makeCallDestination(dest, target, true);
  if (resolved != VELTO_SUCCESS) {
    return resolved;
  }
  const uint32_t timeoutSeconds = std::max<uint32_t>(dest.inviteTimeout, kMinInviteTimeoutSeconds);
  const bool withVideo = dest.videoCall && settings->videoCallEnabled;
  callId = callControl->placeCall(target, withVideo, dest.accountId, headerListOf(dest.xHeaders),
                                  dest.displayName);
  // Call control draws no id once it shuts down.
  if (callId == 0) {
    return VELTO_ERR_NOT_INITIALIZED;
  }
  callControl->startInviteTimeout(callId, timeoutSeconds);
  registry->addCall(callId, dest.accountId, false);
  if (!hadCalls && !registry->isSwitchedTo(callId)) {
    callControl->switchAudioTo(callId);
  }
  VELTO_LOG_INFO(<< " --- invite addr: " << target << " accId: " << dest.accountId
                 << " callId:" << callId);
  return VELTO_SUCCESS;
}

// The ringing incoming call that reject or accept answers takes the state
// that says so, and its ringtone stops.
ErrorCode VeltoModule::markRingingCall(uint32_t callId, CallState state) {
  CallRecord* call = registry->findCall(callId);
  if (call == nullptr) {
    return VELTO_ERR_CALL_NOT_FOUND;
  }
  if (!ringingIncoming(*call)) {
    return VELTO_ERR_CALL_NOT_INCOMING;
  }
  call->state = state;
  registry->updateTones(*callControl);
  return VELTO_SUCCESS;
}

// 400 to 699 go out as given; anything else (no final failure status, 700
// included) as 486.
ErrorCode VeltoModule::reject(uint32_t callId, uint16_t statusCode) {
  return whenInitialized([&]() VLTO_REQUIRES(mutex) {
    VELTO_LOG_INFO(<< "reject callId:" << callId << " statusCode:" << statusCode);
    const ErrorCode marked = markRingingCall(callId, kCallRejectRequested);
    if (marked == VELTO_SUCCESS) {
      callControl->rejectCall(callId, rejectionStatus(statusCode));
    }
    return marked;
  });
}

ErrorCode VeltoModule::accept(uint32_t callId, bool withVideo) {
  return whenInitialized([&]() VLTO_REQUIRES(mutex) {
    VELTO_LOG_INFO(<< "accept callId:" << callId << " withVideo:" << withVideo);
    const ErrorCode marked = markRingingCall(callId, kCallAcceptRequested);
    if (marked == VELTO_SUCCESS) {
      callControl->answerCall(callId, withVideo && settings->videoCallEnabled);
    }
    return marked;
  });
}

// Holds a call not held here, resumes one that is; the held event settles
// the state.
ErrorCode VeltoModule::hold(uint32_t callId) {
  return whenInitialized([&]() VLTO_REQUIRES(mutex) {
    CallRecord* call = registry->findCall(callId);
    if (call == nullptr) {
      return VELTO_ERR_CALL_NOT_FOUND;
    }
    if (call->state == kCallHoldRequested) {
      return VELTO_ERR_ALREADY_ON_HOLD;
    }
    if (call->state != kCallConnected && call->state != kCallHeld) {
      return VELTO_ERR_CALL_NOT_CONNECTED;
    }
    const bool heldHere = (call->holdState & VELTO_HOLD_LOCAL) != 0;
    VELTO_LOG_INFO(<< "hold callId:" << callId << " isLocalHold:" << heldHere);
    call->state = kCallHoldRequested;
    callControl->holdCall(callId, !heldHere);
    return VELTO_SUCCESS;
  });
}

ErrorCode VeltoModule::getHoldState(uint32_t callId, HoldState* state) {
  if (state == nullptr) {
    return VELTO_ERR_ARGUMENT_NULL;
  }
  OperationLock lock(*this);
  if (!lock.ownsLock() || registry == nullptr) {
    return VELTO_ERR_NOT_INITIALIZED;
  }
  const CallRecord* call = registry->findCall(callId);
  if (call == nullptr) {
    return VELTO_ERR_CALL_NOT_FOUND;
  }
  *state = call->holdState;
  return VELTO_SUCCESS;
}

// While the calls are mixed, each call's flag may lag the microphone the
// conference shares: asking again for the same state is no error then.
ErrorCode VeltoModule::muteMic(uint32_t callId, bool mute) {
  return whenInitialized([&]() VLTO_REQUIRES(mutex) {
    VELTO_LOG_INFO(<< "muteMic callId:" << callId << " mute:" << mute);
    CallRecord* call = registry->findCall(callId);
    if (call == nullptr) {
      return VELTO_ERR_CALL_NOT_FOUND;
    }
    if (call->state != kCallConnected) {
      return VELTO_ERR_CALL_NOT_CONNECTED;
    }
    if (call->micMuted == mute) {
      return registry->conferenceMode() ? VELTO_SUCCESS : VELTO_ERR_ALREADY_MUTED;
    }
    call->micMuted = mute;
    callControl->muteMicrophone(callId, mute);
    return VELTO_SUCCESS;
  });
}

// Only what a DTMF sender can play is sent; "," is kept as the pause it is
// for RTP events.
ErrorCode VeltoModule::sendDtmf(uint32_t callId, const char* tones, uint16_t durationMs,
                                uint16_t intertoneGapMs, uint8_t method) {
  return whenInitialized([&]() VLTO_REQUIRES(mutex) {
    if (tones == nullptr) {
      return VELTO_ERR_BAD_DTMF;
    }
    const CallRecord* call = registry->findCall(callId);
    if (call == nullptr) {
      return VELTO_ERR_CALL_NOT_FOUND;
    }
    if (call->state != kCallConnected) {
      return VELTO_ERR_CALL_NOT_CONNECTED;
    }
    const std::string digits = dtmfDigitsOf(tones);
    if (digits.empty()) {
      return VELTO_ERR_BAD_DTMF;
    }
    callControl->sendDtmf(callId, digits, std::clamp<int>(durationMs, kMinDtmfMs, kMaxDtmfMs),
                          std::clamp<int>(intertoneGapMs, kMinDtmfGapMs, kMaxDtmfGapMs),
                          method == kDtmfByInfo);
    return VELTO_SUCCESS;
  });
}

// Only a path ending in ".mp3" is taken, whatever the file holds (the player
// also reads WAVE files, told apart by their first bytes). A call plays one
// file at a time: its earlier player stops first.
ErrorCode VeltoModule::playFile(uint32_t callId, const char* path, bool loop, uint32_t* playerId) {
  return whenInitialized([&]() VLTO_REQUIRES(mutex) {
    if (path == nullptr) {
      return VELTO_ERR_ARGUMENT_NULL;
    }
    const std::string file(path);
    if (!fileExists(file)) {
      return VELTO_ERR_FILE_NOT_FOUND;
    }
    if (!endsWith(file, kMp3Extension)) {
      return VELTO_ERR_FILE_NOT_MP3;
    }
    // Call 0 plays into no call.
    CallRecord* call = nullptr;
    if (callId != 0) {
      call = registry->findCall(callId);
      if (call == nullptr) {
        return VELTO_ERR_CALL_NOT_FOUND;
      }
      if (call->state != kCallConnected) {
        return VELTO_ERR_CALL_NOT_CONNECTED;
      }
      registry->stopCallPlayer(*call, *callControl);
    }
    const uint32_t player = callControl->playFile(callId, file, loop);
    if (call != nullptr) {
      call->playerId = player;
    }
    if (playerId != nullptr) {
      *playerId = player;
    }
    return VELTO_SUCCESS;
  });
}

// Any player id: call control ignores one that plays nothing.
ErrorCode VeltoModule::stopPlayFile(uint32_t playerId) {
  return whenInitialized([&]() VLTO_REQUIRES(mutex) {
    callControl->stopPlayback(playerId);
    return VELTO_SUCCESS;
  });
}

ErrorCode VeltoModule::recordFile(uint32_t callId, const char* path) {
  return whenInitialized([&]() VLTO_REQUIRES(mutex) {
    if (path == nullptr) {
      return VELTO_ERR_ARGUMENT_NULL;
    }
    CallRecord* call = registry->findCall(callId);
    if (call == nullptr) {
      return VELTO_ERR_CALL_NOT_FOUND;
    }
    if (call->recording) {
      return VELTO_ERR_RECORDING_STARTED;
    }
    callControl->recordCall(callId, path);
    call->recording = true;
    return VELTO_SUCCESS;
  });
}

ErrorCode VeltoModule::stopRecordFile(uint32_t callId) {
  return whenInitialized([&]() VLTO_REQUIRES(mutex) {
    CallRecord* call = registry->findCall(callId);
    if (call == nullptr) {
      return VELTO_ERR_CALL_NOT_FOUND;
    }
    if (!call->recording) {
      return VELTO_ERR_RECORDING_NOT_STARTED;
    }
    call->recording = false;
    callControl->stopRecording(callId);
    return VELTO_SUCCESS;
  });
}

ErrorCode VeltoModule::renegotiate(uint32_t callId) {
  return whenInitialized([&]() VLTO_REQUIRES(mutex) {
    VELTO_LOG_INFO(<< "renegotiate callId:" << callId);
    if (!registry->hasCall(callId)) {
      return VELTO_ERR_CALL_NOT_FOUND;
    }
    callControl->renegotiateCall(callId);
    return VELTO_SUCCESS;
  });
}

ErrorCode VeltoModule::callBye(uint32_t callId) {
  return whenInitialized([&]() VLTO_REQUIRES(mutex) { return bye(callId); });
}

ErrorCode VeltoModule::bye(uint32_t callId) {
  VELTO_LOG_INFO(<< " --- bye callId:" << callId);
  CallRecord* call = registry->findCall(callId);
  if (call == nullptr) {
    return VELTO_ERR_CALL_NOT_FOUND;
  }
  call->state = kCallDisconnecting;
  registry->stopCallPlayer(*call, *callControl);
  registry->updateTones(*callControl);
  callControl->endCall(callId);
  return VELTO_SUCCESS;
}

// The out-text queries have no -1001 test: without a registry they answer as
// for an unknown call, with length 0. A null or empty header name asks for
// the whole message; the text of an ended call stays for a while.
ErrorCode VeltoModule::getSipHeader(uint32_t callId, const char* header, char* buffer,
                                    uint32_t* length) {
  if (length == nullptr) {
    return VELTO_ERR_ARGUMENT_NULL;
  }
  OperationLock lock(*this);
  const std::string* message =
      lock.ownsLock() && registry != nullptr ? registry->findCallSipMessage(callId) : nullptr;
  if (message == nullptr) {
    *length = 0;
    return VELTO_ERR_CALL_NOT_FOUND;
  }
  if (header == nullptr || *header == '\0') {
    copyOutText(*message, buffer, length);
    return VELTO_SUCCESS;
  }
  std::string value;
  if (!findHeaderValue(*message, header, value)) {
    *length = 0;
    return VELTO_ERR_SIP_HEADER_NOT_FOUND;
  }
  copyOutText(value, buffer, length);
  return VELTO_SUCCESS;
}

ErrorCode VeltoModule::getNonce(uint32_t callId, char* buffer, uint32_t* length) {
  return copyOutCallAnswer("getNonce", &CallControl::callNonce, callId, buffer, length);
}

ErrorCode VeltoModule::getStats(uint32_t callId, char* buffer, uint32_t* length) {
  return copyOutCallAnswer("getStats", &CallControl::callStats, callId, buffer, length);
}

// Waits, with the mutex held, for the SIP processing thread, which never
// takes it. A question call control could not answer (the promise broke)
// counts as a call it does not know.
ErrorCode VeltoModule::copyOutCallAnswer(const char* question, CallQuestion ask, uint32_t callId,
                                         char* buffer, uint32_t* length) {
  if (length == nullptr) {
    return VELTO_ERR_ARGUMENT_NULL;
  }
  OperationLock lock(*this);
  if (!lock.ownsLock() || registry == nullptr || !registry->hasCall(callId)) {
    *length = 0;
    return VELTO_ERR_CALL_NOT_FOUND;
  }
  std::string answer;
  try {
    answer = (callControl->*ask)(callId).get();
  } catch (const std::future_error& e) {
    VELTO_LOG_WARNING(<< question << " callId:" << callId << " unanswered: " << e.what());
    *length = 0;
    return VELTO_ERR_CALL_NOT_FOUND;
  }
  copyOutText(answer, buffer, length);
  return VELTO_SUCCESS;
}

ErrorCode VeltoModule::playTone(uint32_t callId, const char* toneName, uint16_t durationMs,
                                uint32_t* playerId) {
  return whenInitialized([&]() VLTO_REQUIRES(mutex) {
    if (toneName == nullptr) {
      return VELTO_ERR_ARGUMENT_NULL;
    }
    const int tone = Validator::toneTypeByName(toneName);
    if (tone == Validator::kUnknownTone) {
      return VELTO_ERR_BAD_TONE_NAME;
    }
    // Call 0 plays into no call.
    if (callId != 0) {
      const CallRecord* call = registry->findCall(callId);
      if (call == nullptr) {
        return VELTO_ERR_CALL_NOT_FOUND;
      }
      if (call->state != kCallConnected) {
        return VELTO_ERR_CALL_NOT_CONNECTED;
      }
    }
    const uint32_t player = callControl->playTone(callId, tone, toneDuration(durationMs));
    if (playerId != nullptr) {
      *playerId = player;
    }
    return VELTO_SUCCESS;
  });
}

// Succeeds in every state; without a registry no ring tone can be playing.
ErrorCode VeltoModule::stopRingtone() {
  OperationLock lock(*this);
  if (lock.ownsLock() && callSideReady()) {
    registry->stopRingtone(*callControl);
  }
  return VELTO_SUCCESS;
}

// Mixer ------------------------------------------------------------------

// The registry follows once the switched event arrives.
ErrorCode VeltoModule::switchToCall(uint32_t callId) {
  return whenInitialized([&]() VLTO_REQUIRES(mutex) {
    VELTO_LOG_INFO(<< " --- switchToCall callId:" << callId);
    if (!registry->hasCall(callId)) {
      return VELTO_ERR_CALL_NOT_FOUND;
    }
    if (registry->isSwitchedTo(callId)) {
      return VELTO_ERR_MIXER_ALREADY_SWITCHED;
    }
    callControl->switchAudioTo(callId);
    return VELTO_SUCCESS;
  });
}

// Two calls connected or held at least; the registry counts the calls as
// mixed until the next switch to one call.
ErrorCode VeltoModule::makeConference() {
  return whenInitialized([&]() VLTO_REQUIRES(mutex) {
    const bool has2 = registry->has2CallsConnected();
    VELTO_LOG_INFO(<< " --- makeConference has2CallsConnected:" << has2);
    if (!has2) {
      return VELTO_ERR_CONFERENCE_NEEDS_TWO_CALLS;
    }
    registry->setConferenceMode();
    callControl->conferenceCalls();
    return VELTO_SUCCESS;
  });
}

// Reactions to call events -----------------------------------------------

bool VeltoModule::callSideReady() const {
  return registry != nullptr && callControl != nullptr;
}

void VeltoModule::switchToConnectedCall(uint32_t callId) {
  if (registry->conferenceMode() || registry->isSwitchedTo(callId) ||
      registry->switchedCallConnected()) {
    return;
  }
  VELTO_LOG_INFO(<< " --- swith to just connected/unheld callId:" << callId);
  callControl->switchAudioTo(callId);
}

// A call rejected here is never named to the host.
bool VeltoModule::onCallIncoming(uint32_t callId, uint32_t accId, std::string&& sipMessage) {
  OperationLock lock(*this);
  if (!lock.ownsLock() || !callSideReady()) {
    return false;
  }
  const bool otherCalls = registry->hasCalls();
  if (!admitIncomingCall(callId, accId)) {
    return false;
  }
  registry->addCall(callId, accId, true);
  registry->setCallSipMessage(callId, std::move(sipMessage));
  if (settings->autoAlert) {
    callControl->alertCall(callId, settings->alertEarlyMedia);
  }
  if (otherCalls) {
    registry->updateTones(*callControl);
  } else if (!registry->isSwitchedTo(callId)) {
    callControl->switchAudioTo(callId);
  }
  return true;
}

bool VeltoModule::admitIncomingCall(uint32_t callId, uint32_t accId) {
  if (settings->singleCallMode && registry->hasCalls()) {
    VELTO_LOG_INFO(<< "Automatically reject incoming call because of 'singleCallMode'");
    callControl->rejectCall(callId, kBusyHere);
    return false;
  }
  if (!registry->verifiesIncomingCalls(accId)) {
    return true;
  }
  VELTO_LOG_INFO(<< "Verify can accept incoming call");
  // Waits for the SIP processing thread, which never takes the mutex.
  if (callControl->canAcceptIncomingCall(callId)) {
    return true;
  }
  VELTO_LOG_WARNING(<< "Call can't be accepted, silently reject it");
  callControl->rejectCall(callId, kNotAcceptableHere);
  return false;
}

// A late provisional response does not bring a call that is already ending
// (or answered) back to ringing: its ringback would sound after the hang-up.
bool VeltoModule::onCallProceeding(uint32_t callId, int32_t statusCode, std::string&& sipMessage) {
  return withCallRecord(callId, [&](CallRecord& call) VLTO_REQUIRES(mutex) {
    if (beingSetUp(call)) {
      call.state = kCallProceeding;
      call.lastStatusCode = static_cast<uint32_t>(statusCode);
      registry->updateTones(*callControl);
    }
    registry->setCallSipMessage(callId, std::move(sipMessage));
  });
}

void VeltoModule::onCallFirstRtpPacket(uint32_t callId) {
  withCallRecord(callId, [&](CallRecord& call) VLTO_REQUIRES(mutex) {
    call.earlyMedia = true;
    registry->updateTones(*callControl);
  });
}

// A call made to replace another one ends that one once it is connected.
bool VeltoModule::onCallConnected(uint32_t callId, std::string&& sipMessage) {
  return withCallRecord(callId, [&](CallRecord& call) VLTO_REQUIRES(mutex) {
    call.state = kCallConnected;
    registry->updateTones(*callControl);
    registry->setCallSipMessage(callId, std::move(sipMessage));
    if (call.relatedCallId != 0) {
      bye(call.relatedCallId);
    }
    switchToConnectedCall(callId);
  });
}

// Only a call still being set up ends; an answered one goes on.
void VeltoModule::onCallInviteTimeout(uint32_t callId) {
  withCallRecord(callId, [&](const CallRecord& call) VLTO_REQUIRES(mutex) {
    if (beingSetUp(call)) {
      bye(callId);
    }
  });
}

void VeltoModule::onCallSwitched(uint32_t callId) {
  OperationLock lock(*this);
  if (!lock.ownsLock() || !callSideReady()) {
    return;
  }
  registry->setSwitchedCall(callId);
  registry->updateTones(*callControl);
}

// The host hears the hold state even of a call the registry does not have.
HoldState VeltoModule::onCallHeld(uint32_t callId, bool localHold, bool remoteHold) {
  const HoldState holdState = makeHoldState(localHold, remoteHold);
  withCallRecord(callId, [&](CallRecord& call) VLTO_REQUIRES(mutex) {
    call.holdState = holdState;
    if (holdState != VELTO_HOLD_NONE) {
      call.state = kCallHeld;
      return;
    }
    call.state = kCallConnected;
    switchToConnectedCall(callId);
  });
  return holdState;
}

// Call control reports a call's end twice (ended, then its leg gone); the
// host hears it once. Once the leg is gone the record goes, and only its
// last SIP message stays readable a while.
bool VeltoModule::onCallTerminated(uint32_t callId, bool destroyed, std::string&& sipMessage) {
  bool tellHost = false;
  withCallRecord(callId, [&](CallRecord& call) VLTO_REQUIRES(mutex) {
    tellHost = !call.terminatedReported;
    if (!destroyed) {
      call.terminatedReported = true;
      if (!sipMessage.empty()) {
        call.sipMessage = std::move(sipMessage);
      }
    } else {
      // The record goes here: nothing below may touch it.
      registry->keepEndedCallText(callId);
      dropRendererAdapters(callId);
      registry->removeCall(callId);
      callbackThread->PostDelayed(VLTO_FROM_HERE, kEndedCallTextMs, callbackHandler.get(),
                                  kEventCallCleanup,
                                  new vlto_rtc::TypedMessageData<CallIdData>(CallIdData{callId}));
    }
    // A conference goes on while two of its calls remain; switching the
    // audio to one of them would break it up.
    if (!registry->conferenceOutlives(callId)) {
      const uint32_t next = registry->pickNextCall(callId);
      if (!registry->isSwitchedTo(next)) {
        callControl->switchAudioTo(next);
      }
    }
    registry->updateTones(*callControl);
  });
  return tellHost;
}

void VeltoModule::onCallCleanup(uint32_t callId) {
  OperationLock lock(*this);
  if (!lock.ownsLock() || registry == nullptr) {
    return;
  }
  registry->forgetEndedCallText(callId);
  if (registry->hasCall(callId)) {
    dropRendererAdapters(callId);
    registry->removeCall(callId);
  }
}

}  // namespace Velto
