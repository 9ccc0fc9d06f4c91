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

  // Tones beyond the DTMF digits 0-9, * (10), # (11) and A-D (12-15).
  enum Tone : int {
    kToneBusy = 16,
    kToneCongestion = 17,
    kToneDial = 18,
    kToneRing = 19,
    kToneError = 20,
    kToneHold = 21,
    kToneCallWaiting = 22,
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
  // Record calls in stereo (local and remote side on their own channel).
  virtual void SetStereoRecording(bool stereo) = 0;

  // Plays a WAV file (PCM) once, or until stopped when `loop` is set. A
  // player id that is already playing is stopped first. Returns 0 when the
  // playback was accepted; failures to open or read the file are reported
  // as kFailed.
  virtual int PlayFile(uint32_t player_id, const string& path, bool loop) = 0;
  // Plays a tone for duration_ms, or until stopped when it is 0.
  virtual int PlayTone(uint32_t player_id, int tone, int duration_ms) = 0;
  // Ends a playback (reported as kFinished); unknown ids are ignored.
  virtual int Stop(uint32_t player_id) = 0;

  virtual int RouteToCall(uint32_t source_id, uint32_t call_id, bool muted) = 0;
  // Removes the call and every route into it from the mixer.
  virtual int ReleaseCall(uint32_t call_id) = 0;
  // The speaker and microphone follow only this call.
  virtual int SwitchToCall(uint32_t call_id) = 0;
  // The speaker and microphone join every call, and the calls hear each other.
  virtual int MakeConference() = 0;
  // Records the call's audio into a WAV file; an empty path stops recording.
  virtual int RecordCall(uint32_t call_id, const string& path) = 0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_RTC_AUDIO_PLAYER_H_
