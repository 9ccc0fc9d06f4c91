#ifndef LIBWEBRTC_RTC_AUDIO_PLAYER_H_
#define LIBWEBRTC_RTC_AUDIO_PLAYER_H_

#include <cstdint>

#include "rtc_ref_count.h"
#include "rtc_types.h"

namespace libwebrtc {

// The audio engine's players and mixer. Each player id names one playback
// (of a file or a tone); routing connects a source (a player id, or
// kMicrophoneSource) to a call's outgoing audio, and the mixer decides which
// calls reach the speaker. Thread-safe.
class RTCAudioPlayer : public RefCountInterface {
 public:
  enum State : int {
    kStarted = 0,
    kFinished = 1,
    kFailed = 2,
  };

  // The tones PlayTone takes. 0-15 are the DTMF keys in keypad order, row
  // by row (ITU-T Q.23 frequencies); 16 is no tone, and it and every number
  // from 25 on are refused. The call-progress tones follow the North
  // American plan. Every tone repeats its cadence except kToneBackspace,
  // one short beep.
  enum Tone : int {
    kToneDtmf1 = 0,
    kToneDtmf2 = 1,
    kToneDtmf3 = 2,
    kToneDtmfA = 3,
    kToneDtmf4 = 4,
    kToneDtmf5 = 5,
    kToneDtmf6 = 6,
    kToneDtmfB = 7,
    kToneDtmf7 = 8,
    kToneDtmf8 = 9,
    kToneDtmf9 = 10,
    kToneDtmfC = 11,
    kToneDtmfStar = 12,
    kToneDtmf0 = 13,
    kToneDtmfPound = 14,
    kToneDtmfD = 15,
    kToneBusy = 17,         // 480 + 620 Hz, 0.5 s on, 0.5 s off
    kToneDial = 18,         // 350 + 440 Hz, continuous
    kToneRing = 19,         // 440 + 480 Hz, 2 s on, 4 s off
    kToneFailed = 20,       // 950, 1400, 1800 Hz for 330 ms each, 1 s off
    kToneBackspace = 21,    // 1400 Hz for 60 ms, once
    kToneCallWaiting = 22,  // 440 Hz, 0.3 s every 10 s
    kToneHeld = 23,         // 440 Hz some 12 dB softer, 0.5 s every 5 s
    kToneFastBusy = 24,     // 480 + 620 Hz, 0.25 s on, 0.25 s off
  };

  static constexpr uint32_t kMicrophoneSource = 0;
  // The call id of the local playout: routing there reaches only the speaker.
  static constexpr uint32_t kLocalPlayout = 0;

  // Receives the state of each playback on the library's media thread:
  // kStarted, then exactly one of kFinished (ended or stopped) and kFailed,
  // or kFailed alone when it could not start.
  class Observer {
   public:
    virtual void OnAudioPlayerState(uint32_t player_id, int state) = 0;

   protected:
    virtual ~Observer() = default;
  };

  // Replaces the observer; null removes it. When the call returns the old
  // observer is not running and will not be called again.
  virtual void RegisterObserver(Observer* observer) = 0;
  // Record calls in stereo: the local side (what the call sends) on the
  // left channel, the remote side (what it receives) on the right; mono
  // recordings mix both.
  virtual void SetStereoRecording(bool stereo) = 0;

  // Plays a WAV file (PCM or float) or an MP3 file once, or until stopped
  // when `loop` is set, resampled to the engine's rate. A player id that is
  // already playing is stopped first. Returns 0 when the request was taken;
  // a file that is missing, is no audio, or is an MP3 file cut off before
  // the length its Info tag gives is reported as kFailed (with a log line).
  virtual int PlayFile(uint32_t player_id, const string& path, bool loop) = 0;
  // Plays a tone (a Tone value) for duration_ms, or until stopped when it
  // is 0 (a tone that plays once ends by itself). A number that is no tone
  // is reported as kFailed.
  virtual int PlayTone(uint32_t player_id, int tone, int duration_ms) = 0;
  // Ends a playback (reported as kFinished); unknown ids are ignored.
  virtual int Stop(uint32_t player_id) = 0;

  // Feeds the source into the call's outgoing audio, muted or not; call
  // kLocalPlayout reaches only the speaker. For kMicrophoneSource only the
  // mute flag counts: the microphone reaches the calls the mixer follows
  // (SwitchToCall, MakeConference) unless muted for that call.
  virtual int RouteToCall(uint32_t source_id, uint32_t call_id, bool muted) = 0;
  // Removes the call and every route into it from the mixer. The other
  // calls of a conference stay conferenced.
  virtual int ReleaseCall(uint32_t call_id) = 0;
  // The speaker plays this call and the microphone feeds it, and no other
  // call; kLocalPlayout (0) follows no call. Ends a conference.
  virtual int SwitchToCall(uint32_t call_id) = 0;
  // The speaker and microphone join every call that has media now, and each
  // of those calls hears the others, never itself.
  virtual int MakeConference() = 0;
  // Records the call's audio into a file, MP3 for a path ending in ".mp3"
  // and WAV otherwise; an empty path stops recording. A file that cannot be
  // created is reported as kFailed under the call's id (call and player ids
  // never meet), with a log line.
  virtual int RecordCall(uint32_t call_id, const string& path) = 0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_RTC_AUDIO_PLAYER_H_
