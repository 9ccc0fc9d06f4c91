#ifndef LIBWEBRTC_SRC_AUDIO_TRACK_IMPL_H_
#define LIBWEBRTC_SRC_AUDIO_TRACK_IMPL_H_

#include <atomic>
#include <vector>

#include "base/mutex.h"
#include "media/audio_recorder.h"
#include "rtc_audio_source.h"
#include "rtc_audio_track.h"
#include "rtc_scoped_refptr.h"

namespace libwebrtc {

// A local track (with its source) or a remote one (without). The audio
// engine's worker hands it each frame the track carries (sent or played),
// which it writes to its recording while one runs.
class AudioTrackImpl : public RTCAudioTrack {
 public:
  AudioTrackImpl(const string& id, scoped_refptr<RTCAudioSource> source);

  string kind() const override;
  string id() const override;
  bool enabled() const override;
  bool set_enabled(bool enabled) override;
  void SetVolume(double volume) override;
  bool SetRecordingPath(const string& path) override;

  double volume() const;
  // A local track whose source asks for the microphone to be cleaned.
  bool processesMicrophone() const;
  // Worker thread: one frame of the track's audio.
  void onAudio(const int16_t* samples, size_t count, int sample_rate);

 private:
  const string id_;
  const scoped_refptr<RTCAudioSource> source_;
  std::atomic<bool> enabled_{true};
  mutable Mutex mutex_;
  double volume_ WEBRTC_GUARDED_BY(mutex_) = 1.0;
  AudioRecorder recorder_ WEBRTC_GUARDED_BY(mutex_);
  std::vector<int16_t> silence_ WEBRTC_GUARDED_BY(mutex_);
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_AUDIO_TRACK_IMPL_H_
