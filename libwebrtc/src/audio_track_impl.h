#ifndef LIBWEBRTC_SRC_AUDIO_TRACK_IMPL_H_
#define LIBWEBRTC_SRC_AUDIO_TRACK_IMPL_H_

#include <atomic>
#include <mutex>

#include "rtc_audio_source.h"
#include "rtc_audio_track.h"
#include "rtc_scoped_refptr.h"

namespace libwebrtc {

// A local track (with its source) or a remote one (without).
class AudioTrackImpl : public RTCAudioTrack {
 public:
  AudioTrackImpl(const string& id, scoped_refptr<RTCAudioSource> source);

  string kind() const override;
  string id() const override;
  bool enabled() const override;
  bool set_enabled(bool enabled) override;
  void SetVolume(double volume) override;
  bool SetRecordingPath(const string& path) override;

 private:
  const string id_;
  const scoped_refptr<RTCAudioSource> source_;
  std::atomic<bool> enabled_{true};
  std::mutex mutex_;
  double volume_ = 1.0;    // guarded by mutex_
  string recording_path_;  // guarded by mutex_
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_AUDIO_TRACK_IMPL_H_
