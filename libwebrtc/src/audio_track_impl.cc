/*
 * Holds a track's switch, volume and optional recording. Control calls and the worker's audio
 * frames meet at one mutex, which covers the volume and the recorder, while the enabled flag is
 * atomic and takes no lock. Frames are dropped unless a recording is open.
 */
#include "audio_track_impl.h"

#include <algorithm>
#include <utility>

#include "log_dispatcher.h"

namespace libwebrtc {

namespace {
constexpr double kMaxVolume = 10.0;
constexpr int kRecordingRate = 48000;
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
  MutexLock lock(mutex_);
  // Out-of-range values are pulled in, not refused: -1 becomes 0 and 12.5 becomes 10.
  volume_ = std::clamp(volume, 0.0, kMaxVolume);
}

bool AudioTrackImpl::SetRecordingPath(const string& path) {
  MutexLock lock(mutex_);
  // The running recording ends first, so a failed open leaves the track with none.
  recorder_.close();
  if (path.empty()) {
    logLine(RTCLoggingSeverity::kInfo, "Audio track " + id_.std_string() + " stops recording");
    return true;
  }
  if (!recorder_.open(path.std_string(), kRecordingRate, 1)) {
    logLine(RTCLoggingSeverity::kWarning,
            "Audio track " + id_.std_string() + " cannot record to " + path.std_string());
    return false;
  }
  logLine(RTCLoggingSeverity::kInfo,
          "Audio track " + id_.std_string() + " records to " + path.std_string());
  return true;
}

double AudioTrackImpl::volume() const {
  MutexLock lock(mutex_);
  return volume_;
}

// Only the value 1 counts, and a remote track, having no source, gives false.
bool AudioTrackImpl::processesMicrophone() const {
  return source_ && source_->processing() == 1;
}

void AudioTrackImpl::onAudio(const int16_t* samples, size_t count, int sample_rate) {
  MutexLock lock(mutex_);
  if (!recorder_.isOpen()) {
    return;
  }
  // Null samples stand for silence; writing `count` zeros keeps the recording's timing intact.
  if (samples == nullptr) {
    silence_.assign(count, 0);
    samples = silence_.data();
  }
  recorder_.write(samples, count, sample_rate);
}

}  // namespace libwebrtc
