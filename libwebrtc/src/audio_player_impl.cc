#include "audio_player_impl.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "log_dispatcher.h"
#include "rtc_scoped_refptr.h"
#include "wav_file_info.h"

namespace libwebrtc {

namespace {
constexpr int kLastTone = RTCAudioPlayer::kToneCallWaiting;
}  // namespace

AudioPlayerImpl::AudioPlayerImpl(std::shared_ptr<TaskQueue> media_thread)
    : media_thread_(std::move(media_thread)) {}

void AudioPlayerImpl::RegisterObserver(Observer* observer) {
  observer_.set(observer);
}

void AudioPlayerImpl::SetStereoRecording(bool stereo) {
  std::lock_guard<std::mutex> lock(mutex_);
  stereo_recording_ = stereo;
}

int AudioPlayerImpl::PlayFile(uint32_t player_id, const string& path, bool loop) {
  return post([player_id, path = path.std_string(), loop](AudioPlayerImpl& player) {
    player.startFile(player_id, path, loop);
  });
}

int AudioPlayerImpl::PlayTone(uint32_t player_id, int tone, int duration_ms) {
  return post([player_id, tone, duration_ms](AudioPlayerImpl& player) {
    player.startTone(player_id, tone, duration_ms);
  });
}

int AudioPlayerImpl::Stop(uint32_t player_id) {
  return post([player_id](AudioPlayerImpl& player) { player.end(player_id); });
}

int AudioPlayerImpl::RouteToCall(uint32_t source_id, uint32_t call_id, bool muted) {
  return logRequest("AudioPlayer route source:" + std::to_string(source_id) +
                    " call:" + std::to_string(call_id) + " muted:" + std::to_string(muted));
}

int AudioPlayerImpl::ReleaseCall(uint32_t call_id) {
  return logRequest("AudioPlayer release call:" + std::to_string(call_id));
}

int AudioPlayerImpl::SwitchToCall(uint32_t call_id) {
  return logRequest("AudioPlayer switch to call:" + std::to_string(call_id));
}

int AudioPlayerImpl::MakeConference() {
  return logRequest("AudioPlayer conference");
}

int AudioPlayerImpl::RecordCall(uint32_t call_id, const string& path) {
  bool stereo = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stereo = stereo_recording_;
  }
  return logRequest("AudioPlayer record call:" + std::to_string(call_id) +
                    " path:" + path.std_string() + " stereo:" + std::to_string(stereo));
}

void AudioPlayerImpl::shutdown() {
  std::lock_guard<std::mutex> lock(mutex_);
  media_thread_.reset();
}

int AudioPlayerImpl::post(std::function<void(AudioPlayerImpl&)> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!media_thread_) {
    return -1;
  }
  scoped_refptr<AudioPlayerImpl> self(this);
  media_thread_->post([self, task = std::move(task)] { task(*self); });
  return 0;
}

int AudioPlayerImpl::logRequest(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!media_thread_) {
      return -1;
    }
  }
  logLine(RTCLoggingSeverity::kInfo, text);
  return 0;
}

void AudioPlayerImpl::startFile(uint32_t player_id, const std::string& path, bool loop) {
  end(player_id);
  WavFileInfo info;
  std::string error;
  if (!WavFileInfo::read(path, info, error)) {
    fail(player_id, error);
    return;
  }
  logLine(RTCLoggingSeverity::kInfo, "AudioPlayer " + std::to_string(player_id) + " plays " + path +
                                         (loop ? " in a loop" : ""));
  begin(player_id, loop ? 0 : info.durationMs());
}

void AudioPlayerImpl::startTone(uint32_t player_id, int tone, int duration_ms) {
  end(player_id);
  if (tone < 0 || tone > kLastTone || duration_ms < 0) {
    fail(player_id,
         "bad tone " + std::to_string(tone) + " or duration " + std::to_string(duration_ms));
    return;
  }
  logLine(RTCLoggingSeverity::kInfo, "AudioPlayer " + std::to_string(player_id) + " plays tone " +
                                         std::to_string(tone) + " for " +
                                         std::to_string(duration_ms) + " ms");
  begin(player_id, duration_ms);
}

// A duration of 0 plays until stopped.
void AudioPlayerImpl::begin(uint32_t player_id, int64_t duration_ms) {
  const uint64_t serial = next_serial_++;
  playing_[player_id] = serial;
  notify(player_id, kStarted);
  if (duration_ms <= 0) {
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (media_thread_) {
    scoped_refptr<AudioPlayerImpl> self(this);
    media_thread_->postDelayed([self, player_id, serial] { self->endIfCurrent(player_id, serial); },
                               static_cast<int>(std::min<int64_t>(duration_ms, INT32_MAX)));
  }
}

void AudioPlayerImpl::fail(uint32_t player_id, const std::string& reason) {
  logLine(RTCLoggingSeverity::kWarning,
          "AudioPlayer " + std::to_string(player_id) + " failed: " + reason);
  notify(player_id, kFailed);
}

void AudioPlayerImpl::end(uint32_t player_id) {
  if (playing_.erase(player_id) > 0) {
    notify(player_id, kFinished);
  }
}

void AudioPlayerImpl::endIfCurrent(uint32_t player_id, uint64_t serial) {
  auto found = playing_.find(player_id);
  if (found != playing_.end() && found->second == serial) {
    end(player_id);
  }
}

void AudioPlayerImpl::notify(uint32_t player_id, State state) {
  observer_.notify([&](Observer& observer) { observer.OnAudioPlayerState(player_id, state); });
}

}  // namespace libwebrtc
