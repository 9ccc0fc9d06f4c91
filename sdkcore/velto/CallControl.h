#ifndef VELTO_CALLCONTROL_H
#define VELTO_CALLCONTROL_H

// What the module asks of call control for its call operations and its
// reactions to call events. The module's conversation manager implements it;
// results come back later as call events on the callback thread.
//
// Threads: called under the module mutex on host threads and on the callback
// thread. Every request only posts a command to the SIP processing thread and
// returns, except canAcceptIncomingCall and a wait on callStats' future,
// which wait for that thread (it never takes the module mutex).

#include <cstdint>
#include <future>
#include <map>
#include <string>

#include "recon/CallMediaSettings.hxx"
#include "velto/PlaybackControl.h"
#include "velto/VideoControl.h"

namespace resip {
class NameAddr;
}

namespace Velto {

class CallControl : public PlaybackControl, public VideoControl {
 public:
  // Extra headers of an outgoing INVITE or MESSAGE, in order.
  using HeaderList = recon::CallMediaSettings::HeaderList;

  // A new outgoing call from account accId to target; its call id at once
  // (first 2xx of a fork wins, and the call keeps this id), 0 while call
  // control shuts down.
  virtual uint32_t placeCall(const resip::NameAddr& target, bool withVideo, uint32_t accId,
                             HeaderList headers, const std::string& displayName) = 0;
  // The invite time-out event of the call, seconds from now.
  virtual void startInviteTimeout(uint32_t callId, uint32_t seconds) = 0;
  // 180 Ringing, or an early-media answer when asked and an offer is pending.
  virtual void alertCall(uint32_t callId, bool earlyMedia) = 0;
  // Waits for the SIP processing thread: whether the incoming call's offer
  // can be answered. False also when the question could not be answered.
  virtual bool canAcceptIncomingCall(uint32_t callId) = 0;
  virtual void answerCall(uint32_t callId, bool withVideo) = 0;
  // Answers an incoming call with a final status (400 to 699).
  virtual void rejectCall(uint32_t callId, int statusCode) = 0;
  // Re-offers the call on hold (hold) or off it.
  virtual void holdCall(uint32_t callId, bool hold) = 0;
  virtual void muteMicrophone(uint32_t callId, bool mute) = 0;
  virtual void recordCall(uint32_t callId, const std::string& path) = 0;
  virtual void stopRecording(uint32_t callId) = 0;
  // Ends the call whatever its state (CANCEL, BYE or a rejection).
  virtual void endCall(uint32_t callId) = 0;
  // The call's statistics as JSON, empty for a call that call control does
  // not know; a broken promise (std::future_error) when the question could
  // not be answered.
  virtual std::future<std::string> callStats(uint32_t callId) = 0;
  // Re-offers the call with an ICE restart.
  virtual void renegotiateCall(uint32_t callId) = 0;
  // Routes the audio to the call; 0 stops the playout. The switched event
  // follows.
  virtual void switchAudioTo(uint32_t callId) = 0;
  // A tone player into the call (0: into no call) for durationMs (0: until
  // stopped); its player id at once.
  virtual uint32_t playTone(uint32_t callId, int tone, int durationMs) = 0;
  // A file player into the call (0: into no call), once or looped until
  // stopped; its player id at once. The player's state comes back as player
  // events (a file that cannot be played: failed).
  virtual uint32_t playFile(uint32_t callId, const std::string& path, bool loop) = 0;
  // Every call hears the microphone and the other calls.
  virtual void conferenceCalls() = 0;
  // Blind transfer: a ringing incoming call is redirected (302, the target
  // as Contact), an established one is referred to target (REFER). The one
  // outcome comes as the transferred event of callId.
  virtual void transferBlind(uint32_t callId, const resip::NameAddr& target) = 0;
  // Attended transfer: the peer of callId is referred to the peer of
  // toCallId, with a Replaces naming that call (RFC 3891). The one outcome
  // comes as the transferred event of callId.
  virtual void transferAttended(uint32_t callId, uint32_t toCallId) = 0;
  // The digits as RTP events (RFC 4733) or, byInfo, one SIP INFO per digit,
  // each gapMs after the one before.
  virtual void sendDtmf(uint32_t callId, const std::string& digits, int durationMs, int gapMs,
                        bool byInfo) = 0;
  // The nonce of the call's last 401 or 407 challenge, empty when there is
  // none or call control does not know the call; a broken promise
  // (std::future_error) when the question could not be answered.
  virtual std::future<std::string> callNonce(uint32_t callId) = 0;
  // A MESSAGE outside any dialog from account accId (contentType empty:
  // text/plain); its message id at once, 0 while call control shuts down.
  // The outcome comes as the message-sent event of that id.
  virtual uint32_t sendMessage(const resip::NameAddr& target, uint32_t accId,
                               const std::string& body, const std::string& contentType,
                               HeaderList headers) = 0;

 protected:
  ~CallControl() = default;
};

// The extra headers of a settings record (name to value), in name order.
inline CallControl::HeaderList headerListOf(const std::map<std::string, std::string>& headers) {
  CallControl::HeaderList list;
  for (const auto& [name, value] : headers) {
    list.emplace_back(resip::Data(name), resip::Data(value));
  }
  return list;
}

}  // namespace Velto

#endif
