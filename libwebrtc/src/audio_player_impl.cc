/*
 * Turns the API's playback, routing and recording requests into calls on the media engine. Reading
 * a file, converting its rate and creating a recording happen here first, on the calling thread,
 * so the engine receives finished samples or an open recorder. These requests return -1 once
 * shutdown() has begun. One that is accepted but cannot be carried out returns 0, and its failure
 * goes through the engine to the observer like other playback states.
 */
#include "audio_player_impl.h"

#include <utility>
#include <vector>

#include "audio/audio_file_reader.h"
#include "audio/resampler.h"
#include "audio/tone_generator.h"
#include "log_dispatcher.h"

namespace libwebrtc {

namespace {

// Converts the whole clip in one pass. The result is shared and const, so the engine can hold on
// to it after the request returns.
std::shared_ptr<const std::vector<int16_t>> atEngineRate(const AudioClip& clip) {
  auto samples = std::make_shared<std::vector<int16_t>>();
  Resampler resampler(clip.sample_rate, MediaEngine::kSampleRate);
  resampler.process(clip.samples.data(), clip.samples.size(), *samples);
  return samples;
}

}  // namespace

// PlaybackObserver is a private base, so the conversion has to be made here: make_shared
// constructs the engine outside this class, where it is not accessible.
AudioPlayerImpl::AudioPlayerImpl(SoundCard* sound_card, bool metering)
    : engine_(std::make_shared<MediaEngine>(static_cast<PlaybackObserver*>(this), sound_card,
                                            metering)) {}

// The engine is shared and may outlive this object, whose address it holds as its observer, so it
// is stopped while the members still exist.
AudioPlayerImpl::~AudioPlayerImpl() {
  shutdown();
}

void AudioPlayerImpl::RegisterObserver(Observer* observer) {
  observer_.set(observer);
}

void AudioPlayerImpl::SetStereoRecording(bool stereo) {
  MutexLock lock(mutex_);
  stereo_recording_ = stereo;
}

int AudioPlayerImpl::PlayFile(uint32_t player_id, const string& path, bool loop) {
  if (!running()) {
    return -1;
  }
  AudioClip clip;
  std::string error;
  if (!readAudioFile(path.std_string(), clip, error)) {
    logLine(RTCLoggingSeverity::kWarning,
            "AudioPlayer " + std::to_string(player_id) + " failed: " + error);
    engine_->reportFailure(player_id);
    return 0;
  }
  logLine(RTCLoggingSeverity::kInfo, "AudioPlayer " + std::to_string(player_id) + " plays " +
                                         path.std_string() + (loop ? " in a loop" : ""));
  engine_->playSamples(player_id, atEngineRate(clip), loop);
  return 0;
}

int AudioPlayerImpl::PlayTone(uint32_t player_id, int tone, int duration_ms) {
  if (!running()) {
    return -1;
  }
  // A duration of 0 is accepted; only negative ones are refused.
  if (!ToneGenerator::isTone(tone) || duration_ms < 0) {
    logLine(RTCLoggingSeverity::kWarning, "AudioPlayer " + std::to_string(player_id) +
                                              " failed: bad tone " + std::to_string(tone) +
                                              " or duration " + std::to_string(duration_ms));
    engine_->reportFailure(player_id);
    return 0;
  }
  logLine(RTCLoggingSeverity::kInfo, "AudioPlayer " + std::to_string(player_id) + " plays tone " +
                                         std::to_string(tone) + " for " +
                                         std::to_string(duration_ms) + " ms");
  engine_->playTone(player_id, tone, duration_ms);
  return 0;
}

int AudioPlayerImpl::Stop(uint32_t player_id) {
  if (!running()) {
    return -1;
  }
  engine_->stopPlayback(player_id);
  return 0;
}

int AudioPlayerImpl::RouteToCall(uint32_t source_id, uint32_t call_id, bool muted) {
  // logRequest() is also the check for shutdown, so a refused request leaves no log line.
  if (logRequest("AudioPlayer route source:" + std::to_string(source_id) +
                 " call:" + std::to_string(call_id) + " muted:" + std::to_string(muted)) != 0) {
    return -1;
  }
  engine_->route(source_id, call_id, muted);
  return 0;
}

int AudioPlayerImpl::ReleaseCall(uint32_t call_id) {
  if (logRequest("AudioPlayer release call:" + std::to_string(call_id)) != 0) {
    return -1;
  }
  engine_->releaseCall(call_id);
  return 0;
}

int AudioPlayerImpl::SwitchToCall(uint32_t call_id) {
  if (logRequest("AudioPlayer switch to call:" + std::to_string(call_id)) != 0) {
    return -1;
  }
  engine_->switchToCall(call_id);
  return 0;
}

int AudioPlayerImpl::MakeConference() {
  if (logRequest("AudioPlayer conference") != 0) {
    return -1;
  }
  engine_->makeConference();
  return 0;
}

int AudioPlayerImpl::RecordCall(uint32_t call_id, const string& path) {
  // The setting is copied so that the lock is not held while the file is created. A later change
  // affects only recordings requested after it.
  bool stereo = false;
  {
    MutexLock lock(mutex_);
    stereo = stereo_recording_;
  }
  if (logRequest("AudioPlayer record call:" + std::to_string(call_id) +
                 " path:" + path.std_string() + " stereo:" + std::to_string(stereo)) != 0) {
    return -1;
  }
  // Stays null for an empty path, and the engine is then called without a recorder.
  std::unique_ptr<AudioRecorder> recorder;
  if (!path.empty()) {
    recorder = std::make_unique<AudioRecorder>();
    if (!recorder->open(path.std_string(), MediaEngine::kSampleRate, stereo ? 2 : 1)) {
      logLine(RTCLoggingSeverity::kWarning, "AudioPlayer recording of call " +
                                                std::to_string(call_id) +
                                                " failed: cannot create " + path.std_string());
      // The failure is reported under the call's id, in the place where playback failures carry
      // the player's id.
      engine_->reportFailure(call_id);
      return 0;
    }
  }
  engine_->recordCall(call_id, std::move(recorder));
  return 0;
}

// The flag is set first so that requests arriving during the stop are refused, and the lock is
// released so that they need not wait for it. The destructor comes here again after an explicit
// shutdown, so the engine's stop() can run twice.
void AudioPlayerImpl::shutdown() {
  {
    MutexLock lock(mutex_);
    shut_down_ = true;
  }
  engine_->stop();
}

void AudioPlayerImpl::onPlaybackState(uint32_t player_id, int state) {
  observer_.notify([&](Observer& observer) { observer.OnAudioPlayerState(player_id, state); });
}

// The answer is a snapshot, since the lock is released on return.
bool AudioPlayerImpl::running() const {
  MutexLock lock(mutex_);
  return !shut_down_;
}

int AudioPlayerImpl::logRequest(const std::string& text) {
  if (!running()) {
    return -1;
  }
  logLine(RTCLoggingSeverity::kInfo, text);
  return 0;
}

}  // namespace libwebrtc
