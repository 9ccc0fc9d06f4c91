#ifndef LIBWEBRTC_SRC_AUDIO_PLAYER_IMPL_H_
#define LIBWEBRTC_SRC_AUDIO_PLAYER_IMPL_H_

#include <cstdint>
#include <memory>
#include <string>

#include "base/mutex.h"
#include "device/sound_card.h"
#include "media/media_engine.h"
#include "observer_slot.h"
#include "rtc_audio_player.h"

namespace libwebrtc {

// The audio engine's players and mixer, the face of the factory's media
// engine (which it makes and which runs every playback on its worker
// thread, so the notices of one player id arrive in the order of the
// requests). Files are read whole on the calling thread and played at
// 48 kHz; recording files are created there too, and one that cannot be
// is reported as failed among the notices.
class AudioPlayerImpl : public RTCAudioPlayer, private PlaybackObserver {
 public:
  // `sound_card` outlives shutdown(); `metering` keeps the levels.
  AudioPlayerImpl(SoundCard* sound_card, bool metering);
  ~AudioPlayerImpl() override;

  void RegisterObserver(Observer* observer) override;
  void SetStereoRecording(bool stereo) override;
  int PlayFile(uint32_t player_id, const string& path, bool loop) override;
  int PlayTone(uint32_t player_id, int tone, int duration_ms) override;
  int Stop(uint32_t player_id) override;
  int RouteToCall(uint32_t source_id, uint32_t call_id, bool muted) override;
  int ReleaseCall(uint32_t call_id) override;
  int SwitchToCall(uint32_t call_id) override;
  int MakeConference() override;
  int RecordCall(uint32_t call_id, const string& path) override;

  // The engine the factory's peer connections send and play through.
  const std::shared_ptr<MediaEngine>& engine() const { return engine_; }
  // Stops the engine: later requests fail with -1. Called by the factory's
  // Terminate.
  void shutdown();

 private:
  void onPlaybackState(uint32_t player_id, int state) override;
  bool running() const;
  int logRequest(const std::string& text);

  ObserverSlot<Observer> observer_;
  const std::shared_ptr<MediaEngine> engine_;
  mutable Mutex mutex_;
  bool shut_down_ WEBRTC_GUARDED_BY(mutex_) = false;
  bool stereo_recording_ WEBRTC_GUARDED_BY(mutex_) = false;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_AUDIO_PLAYER_IMPL_H_
