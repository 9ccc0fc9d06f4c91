#include "audio_track_impl.h"

#include <algorithm>
#include <utility>

#include "log_dispatcher.h"

namespace libwebrtc {

namespace {
constexpr double kMaxVolume = 10.0;
}  // namespace

AudioTrackImpl::AudioTrackImpl(const string& id, scoped_refptr<RTCAudioSource> source)
    : id_(id), source_(std::move(source)) {}

string AudioTrackImpl::kind() const {
  return "audio";
}

string AudioTrackImpl::id() const {
  return id_;
}

bool AudioTrackImpl::enabled() const {
  return enabled_;
}

bool AudioTrackImpl::set_enabled(bool enabled) {
  enabled_ = enabled;
  return true;
}

void AudioTrackImpl::SetVolume(double volume) {
  std::lock_guard<std::mutex> lock(mutex_);
  volume_ = std::clamp(volume, 0.0, kMaxVolume);
}

bool AudioTrackImpl::SetRecordingPath(const string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  recording_path_ = path;
  logLine(RTCLoggingSeverity::kInfo,
          "Audio track " + id_.std_string() +
              (path.empty() ? " stops recording" : " records to " + path.std_string()));
  return true;
}

}  // namespace libwebrtc
