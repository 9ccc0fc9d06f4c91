#include "media/media_engine.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "rtc_audio_player.h"
#include "rtp/ntp_time.h"

namespace libwebrtc {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFrameDuration = std::chrono::milliseconds(AudioChannel::kFrameMs);
// A worker that fell this far behind (a stalled machine) starts a fresh
// schedule instead of rushing through the missed frames.
constexpr int kMaxFramesBehind = 5;

void addSaturated(std::vector<int16_t>& mix, const std::vector<int16_t>& frame) {
  for (size_t i = 0; i < mix.size() && i < frame.size(); ++i) {
    mix[i] = static_cast<int16_t>(std::clamp(mix[i] + frame[i], -32768, 32767));
  }
}

void scale(std::vector<int16_t>& samples, double volume) {
  for (int16_t& sample : samples) {
    sample = static_cast<int16_t>(std::clamp(std::lround(sample * volume), -32768L, 32767L));
  }
}

}  // namespace

MediaEngine::MediaEngine(PlaybackObserver* observer)
    : observer_(observer), worker_(std::make_unique<TaskQueue>("worker")) {}

MediaEngine::~MediaEngine() {
  stop();
}

void MediaEngine::stop() {
  worker_->stop();
}

void MediaEngine::post(std::function<void(MediaEngine&)> task) {
  worker_->post([this, task = std::move(task)] { task(*this); });
}

void MediaEngine::playSamples(uint32_t player_id,
                              std::shared_ptr<const std::vector<int16_t>> samples, bool loop) {
  post([player_id, samples = std::move(samples), loop](MediaEngine& engine) {
    WEBRTC_DCHECK_RUN_ON(&engine.worker_thread_);
    Playback playback;
    playback.samples = samples;
    playback.loop = loop;
    engine.start(player_id, std::move(playback));
  });
}

void MediaEngine::playTone(uint32_t player_id, int tone, int duration_ms) {
  post([player_id, tone, duration_ms](MediaEngine& engine) {
    WEBRTC_DCHECK_RUN_ON(&engine.worker_thread_);
    Playback playback;
    playback.tone = std::make_unique<ToneGenerator>(tone, kSampleRate);
    playback.samples_left =
        duration_ms > 0 ? static_cast<int64_t>(duration_ms) * kSampleRate / 1000 : -1;
    engine.start(player_id, std::move(playback));
  });
}

void MediaEngine::reportFailure(uint32_t player_id) {
  post([player_id](MediaEngine& engine) {
    WEBRTC_DCHECK_RUN_ON(&engine.worker_thread_);
    engine.finish(player_id);
    engine.observer_->onPlaybackState(player_id, RTCAudioPlayer::kFailed);
  });
}

void MediaEngine::stopPlayback(uint32_t player_id) {
  post([player_id](MediaEngine& engine) {
    WEBRTC_DCHECK_RUN_ON(&engine.worker_thread_);
    engine.finish(player_id);
  });
}

void MediaEngine::route(uint32_t source_id, uint32_t call_id, bool muted) {
  post([source_id, call_id, muted](MediaEngine& engine) {
    WEBRTC_DCHECK_RUN_ON(&engine.worker_thread_);
    engine.calls_[call_id].routes[source_id] = muted;
  });
}

void MediaEngine::releaseCall(uint32_t call_id) {
  post([call_id](MediaEngine& engine) {
    WEBRTC_DCHECK_RUN_ON(&engine.worker_thread_);
    engine.calls_.erase(call_id);
  });
}

void MediaEngine::recordCall(uint32_t call_id, std::unique_ptr<AudioRecorder> recorder) {
  // std::function needs a copyable capture: the recorder rides in a shared_ptr.
  auto shared = std::make_shared<std::unique_ptr<AudioRecorder>>(std::move(recorder));
  post([call_id, shared](MediaEngine& engine) {
    WEBRTC_DCHECK_RUN_ON(&engine.worker_thread_);
    engine.calls_[call_id].recorder = std::move(*shared);
    engine.keepTicking();
  });
}

void MediaEngine::addChannel(uint32_t call_id, AudioChannel* channel, ChannelAudioTap* tap) {
  post([call_id, channel, tap](MediaEngine& engine) {
    WEBRTC_DCHECK_RUN_ON(&engine.worker_thread_);
    engine.channels_.push_back({call_id, channel, tap});
    engine.keepTicking();
  });
}

void MediaEngine::removeChannel(AudioChannel* channel) {
  post([channel](MediaEngine& engine) {
    WEBRTC_DCHECK_RUN_ON(&engine.worker_thread_);
    auto found = std::find_if(engine.channels_.begin(), engine.channels_.end(),
                              [&](const ChannelEntry& entry) { return entry.channel == channel; });
    if (found != engine.channels_.end()) {
      channel->sendGoodbye();
      engine.channels_.erase(found);
    }
  });
  // Blocks the caller (a signalling or host thread, never the worker) until
  // the removal ran; a stopped worker touches nothing any more anyway.
  worker_->flush();
}

void MediaEngine::configureChannel(AudioChannel* channel, const AudioChannelParameters& parameters,
                                   RtpPacketSink* sink, std::function<void()> done) {
  post([channel, parameters, sink, done = std::move(done)](MediaEngine& engine) {
    WEBRTC_DCHECK_RUN_ON(&engine.worker_thread_);
    if (engine.find(channel) != nullptr) {
      channel->configure(parameters, sink);
    }
    done();
  });
}

void MediaEngine::collectStats(AudioChannel* channel,
                               std::function<void(const AudioChannelStats&)> done) {
  post([channel, done = std::move(done)](MediaEngine& engine) {
    WEBRTC_DCHECK_RUN_ON(&engine.worker_thread_);
    done(engine.find(channel) != nullptr ? channel->stats() : AudioChannelStats());
  });
}

MediaEngine::ChannelEntry* MediaEngine::find(AudioChannel* channel) {
  for (ChannelEntry& entry : channels_) {
    if (entry.channel == channel) {
      return &entry;
    }
  }
  return nullptr;
}

void MediaEngine::start(uint32_t player_id, Playback playback) {
  finish(player_id);
  playback.frame.assign(kFrameSamples, 0);
  playbacks_.emplace(player_id, std::move(playback));
  observer_->onPlaybackState(player_id, RTCAudioPlayer::kStarted);
  keepTicking();
}

void MediaEngine::finish(uint32_t player_id) {
  if (playbacks_.erase(player_id) > 0) {
    observer_->onPlaybackState(player_id, RTCAudioPlayer::kFinished);
  }
}

bool MediaEngine::busy() const {
  if (!channels_.empty() || !playbacks_.empty()) {
    return true;
  }
  return std::any_of(calls_.begin(), calls_.end(),
                     [](const auto& call) { return call.second.recorder != nullptr; });
}

void MediaEngine::keepTicking() {
  if (ticking_) {
    return;
  }
  ticking_ = true;
  next_tick_ = Clock::now();
  tick();
}

void MediaEngine::tick() {
  if (!busy()) {
    ticking_ = false;
    return;
  }
  const int64_t now_us = steadyMicros();
  renderPlaybacks();
  mixCalls();
  receiveOnChannels(now_us);
  sendOnChannels(now_us);
  writeRecordings();
  std::vector<uint32_t> finished;
  for (const auto& entry : playbacks_) {
    if (entry.second.finished) {
      finished.push_back(entry.first);
    }
  }
  for (uint32_t player_id : finished) {
    finish(player_id);
  }
  next_tick_ += kFrameDuration;
  if (Clock::now() - next_tick_ > kMaxFramesBehind * kFrameDuration) {
    next_tick_ = Clock::now() + kFrameDuration;
  }
  worker_->postAt(next_tick_, [this] {
    WEBRTC_DCHECK_RUN_ON(&worker_thread_);
    tick();
  });
}

void MediaEngine::renderPlaybacks() {
  for (auto& entry : playbacks_) {
    renderPlayback(entry.second);
  }
}

void MediaEngine::renderPlayback(Playback& playback) {
  std::vector<int16_t>& frame = playback.frame;
  frame.clear();
  if (playback.tone) {
    const size_t count = playback.samples_left < 0
                             ? kFrameSamples
                             : std::min<size_t>(kFrameSamples, playback.samples_left);
    playback.tone->generate(count, frame);
    if (playback.samples_left >= 0) {
      playback.samples_left -= static_cast<int64_t>(count);
      playback.finished = playback.samples_left == 0;
    }
    playback.finished = playback.finished || playback.tone->done();
  } else {
    const std::vector<int16_t>& samples = *playback.samples;
    while (frame.size() < kFrameSamples && !samples.empty()) {
      if (playback.position == samples.size()) {
        if (!playback.loop) {
          break;
        }
        playback.position = 0;
      }
      const size_t count =
          std::min(kFrameSamples - frame.size(), samples.size() - playback.position);
      frame.insert(frame.end(), samples.begin() + static_cast<std::ptrdiff_t>(playback.position),
                   samples.begin() + static_cast<std::ptrdiff_t>(playback.position + count));
      playback.position += count;
    }
    playback.finished = !playback.loop && playback.position == samples.size();
    playback.finished = playback.finished || samples.empty();
  }
  frame.resize(kFrameSamples, 0);
}

void MediaEngine::mixCalls() {
  for (auto& entry : calls_) {
    CallAudio& call = entry.second;
    call.has_mix = false;
    for (const auto& route : call.routes) {
      auto playback = playbacks_.find(route.first);
      if (route.second || playback == playbacks_.end()) {
        continue;  // muted, or a source that does not play (the microphone: no device yet)
      }
      if (!call.has_mix) {
        call.mix.assign(kFrameSamples, 0);
        call.has_mix = true;
      }
      addSaturated(call.mix, playback->second.frame);
    }
  }
}

void MediaEngine::receiveOnChannels(int64_t now_us) {
  for (ChannelEntry& entry : channels_) {
    const int rate = entry.channel->receiveFrame(now_us, received_);
    const double volume = entry.tap->receiveVolume();
    if (volume != 1.0) {
      scale(received_, volume);
    }
    entry.tap->onReceivedAudio(received_.data(), received_.size(), rate);
    auto call = calls_.find(entry.call_id);
    if (call != calls_.end() && call->second.recorder) {
      call->second.received = received_;
      call->second.received_rate = rate;
    }
  }
}

void MediaEngine::sendOnChannels(int64_t now_us) {
  const uint64_t now_ntp = ntpNow();
  for (ChannelEntry& entry : channels_) {
    auto call = calls_.find(entry.call_id);
    const int16_t* samples =
        call != calls_.end() && call->second.has_mix ? call->second.mix.data() : nullptr;
    if (!entry.tap->sendEnabled()) {
      samples = nullptr;
    }
    entry.channel->sendFrame(samples, kSampleRate, now_us);
    entry.tap->onSentAudio(samples, kFrameSamples, kSampleRate);
    entry.channel->processRtcp(now_us, now_ntp);
  }
}

void MediaEngine::writeRecordings() {
  for (auto& entry : calls_) {
    CallAudio& call = entry.second;
    if (!call.recorder) {
      continue;
    }
    const size_t received_count = call.received.empty() ? kFrameSamples : call.received.size();
    call.recorder->writePair(call.has_mix ? call.mix.data() : nullptr, kFrameSamples, kSampleRate,
                             call.received.empty() ? nullptr : call.received.data(), received_count,
                             call.received.empty() ? kSampleRate : call.received_rate);
    call.received.clear();
  }
}

}  // namespace libwebrtc
