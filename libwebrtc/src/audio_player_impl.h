#ifndef LIBWEBRTC_SRC_AUDIO_PLAYER_IMPL_H_
#define LIBWEBRTC_SRC_AUDIO_PLAYER_IMPL_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "observer_slot.h"
#include "rtc_audio_player.h"
#include "task_queue.h"

namespace libwebrtc {

// The audio engine's players. Playbacks are timed on the factory's media
// thread, which also delivers every state notice, so the notices of one
// player id arrive in the order of the requests. No audio is rendered yet:
// a playback only keeps the time its file or tone lasts.
class AudioPlayerImpl : public RTCAudioPlayer {
 public:
  explicit AudioPlayerImpl(std::shared_ptr<TaskQueue> media_thread);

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

  // Detaches from the media thread: later requests fail with -1. Called by
  // the factory before it stops that thread, which drops the pending timers.
  void shutdown();

 private:
  // Runs `task` on the media thread with a reference on this player.
  int post(std::function<void(AudioPlayerImpl&)> task);
  int logRequest(const std::string& text);

  // Media thread only.
  void startFile(uint32_t player_id, const std::string& path, bool loop);
  void startTone(uint32_t player_id, int tone, int duration_ms);
  void begin(uint32_t player_id, int64_t duration_ms);
  void fail(uint32_t player_id, const std::string& reason);
  void end(uint32_t player_id);
  void endIfCurrent(uint32_t player_id, uint64_t serial);
  void notify(uint32_t player_id, State state);

  std::mutex mutex_;
  std::shared_ptr<TaskQueue> media_thread_;  // guarded by mutex_; null after shutdown()
  bool stereo_recording_ = false;            // guarded by mutex_
  ObserverSlot<Observer> observer_;

  // Media thread only: the serial of each running playback, so a timer of
  // an earlier playback of the same id ends nothing.
  std::map<uint32_t, uint64_t> playing_;
  uint64_t next_serial_ = 1;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_AUDIO_PLAYER_IMPL_H_
