/*
 * Runs the audio of all calls on one worker thread in fixed passes, one frame each. Public methods
 * post tasks to that worker, so channels, playbacks, recorders and the mixer are touched there
 * without locks. A task that adds work calls keepTicking; tick then captures, renders, receives,
 * mixes, sends, plays and records, and posts itself again until nothing is left to serve. Frames
 * pass between the steps in calls_, which holds what each call received and sends in the current
 * pass.
 */
#include "media/media_engine.h"

#include <algorithm>
#include <cmath>
#include <set>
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

// `frame` resampled to exactly `count` samples: the filter's first frames
// come out short and lead in with silence.
void fitFrame(std::vector<int16_t>& frame, size_t count) {
  // A 300-sample frame fitted to 320 gets 20 zeros in front; a longer frame loses its tail
  // instead.
  if (frame.size() < count) {
    frame.insert(frame.begin(), count - frame.size(), 0);
  }
  frame.resize(count);
}

void scale(std::vector<int16_t>& samples, double volume) {
  for (int16_t& sample : samples) {
    // Rounding comes before the clamp: 20000 at volume 2.0 gives 40000 and is held at 32767. The
    // long literals match lround's result, as std::clamp needs one type.
    sample = static_cast<int16_t>(std::clamp(std::lround(sample * volume), -32768L, 32767L));
  }
}

}  // namespace

MediaEngine::MediaEngine(PlaybackObserver* observer, SoundCard* sound_card, bool metering)
    : observer_(observer),
      sound_card_(sound_card),
      metering_(metering),
      worker_(std::make_unique<TaskQueue>("worker")) {}

// The worker is stopped before any member is destroyed, because queued tasks and the next tick
// hold a bare `this`.
MediaEngine::~MediaEngine() {
  stop();
}

void MediaEngine::stop() {
  worker_->stop();
}

// Tasks get the engine as an argument and run in the worker's turn, so the effects of a call are
// not yet visible when it returns.
void MediaEngine::post(std::function<void(MediaEngine&)> task) {
  worker_->post([this, task = std::move(task)] { task(*this); });
}

void MediaEngine::playSamples(uint32_t player_id,
                              std::shared_ptr<const std::vector<int16_t>> samples, bool loop) {
  post([player_id, samples = std::move(samples), loop](MediaEngine& engine) {
    WEBRTC_DCHECK_RUN_ON(&engine.worker_thread_);
    Playback playback;
    // Copies the shared pointer, not the audio: the playback then keeps the samples alive for as
    // long as it runs.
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
    // The product is taken in 64 bits so that a long duration cannot overflow int. A duration of
    // zero or less becomes -1, which renderPlayback reads as no time limit.
    playback.samples_left =
        duration_ms > 0 ? static_cast<int64_t>(duration_ms) * kSampleRate / 1000 : -1;
    engine.start(player_id, std::move(playback));
  });
}

void MediaEngine::reportFailure(uint32_t player_id) {
  post([player_id](MediaEngine& engine) {
    WEBRTC_DCHECK_RUN_ON(&engine.worker_thread_);
    // A playback still running under this id is ended first, so its kFinished comes before
    // kFailed.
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
    engine.mixer_.route(source_id, call_id, muted);
  });
}

void MediaEngine::releaseCall(uint32_t call_id) {
  post([call_id](MediaEngine& engine) {
    WEBRTC_DCHECK_RUN_ON(&engine.worker_thread_);
    engine.mixer_.releaseCall(call_id);
    // The map owns the recorder, so erasing the entry also destroys it; a call without one is left
    // as it is.
    engine.recorders_.erase(call_id);
  });
}

void MediaEngine::switchToCall(uint32_t call_id) {
  post([call_id](MediaEngine& engine) {
    WEBRTC_DCHECK_RUN_ON(&engine.worker_thread_);
    engine.mixer_.switchTo(call_id);
  });
}

void MediaEngine::makeConference() {
  post([](MediaEngine& engine) {
    WEBRTC_DCHECK_RUN_ON(&engine.worker_thread_);
    std::set<uint32_t> calls;
    for (const ChannelEntry& entry : engine.channels_) {
      // The set folds several channels of one call into a single member.
      calls.insert(entry.call_id);
    }
    engine.mixer_.makeConference(calls);
  });
}

void MediaEngine::recordCall(uint32_t call_id, std::unique_ptr<AudioRecorder> recorder) {
  // std::function needs a copyable capture: the recorder rides in a shared_ptr.
  auto shared = std::make_shared<std::unique_ptr<AudioRecorder>>(std::move(recorder));
  post([call_id, shared](MediaEngine& engine) {
    WEBRTC_DCHECK_RUN_ON(&engine.worker_thread_);
    if (*shared) {
      // A recorder already running for the call is destroyed by this assignment.
      engine.recorders_[call_id] = std::move(*shared);
      // A recording alone keeps the engine busy, so it advances even when its call has no channel.
      engine.keepTicking();
    } else {
      // A null recorder ends the call's recording.
      engine.recorders_.erase(call_id);
    }
  });
}

void MediaEngine::addChannel(uint32_t call_id, AudioChannel* channel, ChannelAudioTap* tap) {
  post([call_id, channel, tap](MediaEngine& engine) {
    WEBRTC_DCHECK_RUN_ON(&engine.worker_thread_);
    // The entry borrows channel and tap; both must outlive it, which removeChannel's wait makes
    // possible. Its resampler starts null and is made when a rate calls for it.
    engine.channels_.push_back({call_id, channel, tap, nullptr});
    engine.keepTicking();
  });
}

void MediaEngine::removeChannel(AudioChannel* channel) {
  post([channel](MediaEngine& engine) {
    WEBRTC_DCHECK_RUN_ON(&engine.worker_thread_);
    auto found = std::find_if(engine.channels_.begin(), engine.channels_.end(),
                              [&](const ChannelEntry& entry) { return entry.channel == channel; });
    if (found != engine.channels_.end()) {
      // Sent only for a channel still listed, so removing it twice sends no second goodbye.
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
    // The channel may have been removed before this task ran. find compares only the pointer, so a
    // stale one is not dereferenced, and done runs either way.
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
    // A channel no longer listed yields default statistics, so the caller still gets its answer,
    // on the worker thread.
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
  // emplace would keep an existing entry, so the old playback has to go first. Its observer call
  // gives the order kFinished, then kStarted for the same id.
  finish(player_id);
  playback.frame.assign(kFrameSamples, 0);
  playbacks_.emplace(player_id, std::move(playback));
  observer_->onPlaybackState(player_id, RTCAudioPlayer::kStarted);
  // Comes after the entry is stored: on an idle engine the first pass runs inside this call and
  // renders the new playback at once.
  keepTicking();
}

void MediaEngine::finish(uint32_t player_id) {
  // Tied to the erase, so a playback reports kFinished once, whether it was stopped, replaced or
  // played out.
  if (playbacks_.erase(player_id) > 0) {
    observer_->onPlaybackState(player_id, RTCAudioPlayer::kFinished);
  }
}

bool MediaEngine::busy() const {
  return !channels_.empty() || !playbacks_.empty() || !recorders_.empty();
}

void MediaEngine::keepTicking() {
  // One chain of ticks is enough: while it runs, new work is picked up by the next pass. A second
  // chain would render and send frames at double speed.
  if (ticking_) {
    return;
  }
  ticking_ = true;
  next_tick_ = Clock::now();
  tick();
}

// The order of steps matters. Microphone, playbacks and received audio must be current before
// mixCalls reads them, and sending, speaker and recordings use what it left in calls_.
// finishPlayedOut comes last because a playback's final frame must still be heard before its entry
// is erased.
void MediaEngine::tick() {
  if (!busy()) {
    goIdle();
    return;
  }
  const int64_t now_us = steadyMicros();
  captureMicrophone();
  renderPlaybacks();
  receiveOnChannels(now_us);
  mixCalls();
  sendOnChannels(now_us);
  playSpeaker();
  writeRecordings();
  finishPlayedOut();
  // Counted from the previous deadline rather than from now, so the time a pass takes does not add
  // up to drift.
  next_tick_ += kFrameDuration;
  // With 20 ms frames the limit is 100 ms. If the next pass was due at 1020 and it is 1100, the 80
  // ms are caught up by passes without a wait; at 1150 the 130 ms are given up and the next pass
  // is set for 1170.
  if (Clock::now() - next_tick_ > kMaxFramesBehind * kFrameDuration) {
    next_tick_ = Clock::now() + kFrameDuration;
  }
  worker_->postAt(next_tick_, [this] {
    WEBRTC_DCHECK_RUN_ON(&worker_thread_);
    tick();
  });
}

void MediaEngine::goIdle() {
  // No tick is posted after this, so the flag must drop for keepTicking to start a new chain.
  // Frames, processor and levels go too, so that the next start finds nothing stale.
  ticking_ = false;
  calls_.clear();
  processor_.reset();
  if (microphone_in_use_) {
    microphone_in_use_ = false;
    sound_card_->setMicrophoneInUse(false);
  }
  microphone_level_.reset();
  speaker_level_.reset();
}

bool MediaEngine::microphoneNeeded() const {
  return std::any_of(channels_.begin(), channels_.end(), [this](const ChannelEntry& entry) {
    WEBRTC_DCHECK_RUN_ON(&worker_thread_);
    // Both conditions must hold for the same channel: a followed call that does not send leaves
    // the microphone closed.
    return mixer_.microphoneReaches(entry.call_id) && entry.tap->sendEnabled();
  });
}

bool MediaEngine::processingNeeded(uint32_t call_id) const {
  return std::any_of(channels_.begin(), channels_.end(), [call_id](const ChannelEntry& entry) {
    return entry.call_id == call_id && entry.tap->processesMicrophone();
  });
}

// The highest send rate of the calls that take the cleaned microphone; 0
// when none does.
int MediaEngine::processingRate() const {
  int rate = 0;
  for (const ChannelEntry& entry : channels_) {
    if (mixer_.microphoneReaches(entry.call_id) && entry.tap->processesMicrophone()) {
      // Calls at 8000 and 16000 give 16000, so the faster call loses no bandwidth. The slower one
      // then fails the rate check in sendsCleaned and goes through the mix.
      rate = std::max(rate, entry.channel->sendRate());
    }
  }
  return rate;
}

// A processor exists while a call takes the cleaned microphone, at the
// rate the calls send at; a new rate (a codec changed) starts it afresh.
void MediaEngine::keepProcessor() {
  const int rate = processingRate();
  if (rate == 0) {
    processor_.reset();
  } else if (!processor_ || processor_->processingRate() != rate) {
    processor_ = std::make_unique<VoiceProcessor>(kSampleRate, rate);
  }
}

// The microphone opens when a call first takes it and closes when none
// does; the frames of a device still opening are silence.
void MediaEngine::captureMicrophone() {
  const bool needed = microphoneNeeded();
  // The sound card is told only of changes, not on each pass.
  if (needed != microphone_in_use_) {
    microphone_in_use_ = needed;
    sound_card_->setMicrophoneInUse(needed);
  }
  microphone_captured_ = needed;
  if (!needed) {
    // The processor is dropped while the microphone is closed, so the next opening starts it
    // without old state.
    processor_.reset();
    microphone_level_.reset();
    return;
  }
  keepProcessor();
  microphone_.assign(kFrameSamples, 0);
  sound_card_->capture(microphone_.data(), kFrameSamples);
  if (processor_) {
    processor_->captured(microphone_.data());
    // processed_ still holds the last pass's frame; clearing the flag makes processedAtDeviceRate
    // convert the new one on first use.
    processed_current_ = false;
  }
  if (metering_) {
    // The meter shows the cleaned signal as soon as a processor runs, even if some calls take the
    // raw microphone.
    const std::vector<int16_t>& heard = processor_ ? processor_->cleaned() : microphone_;
    microphone_level_.update(heard.data(), heard.size());
  }
}

// Converts on the first request of a pass and serves later calls from processed_. The caller must
// have checked processor_, which is dereferenced here.
const std::vector<int16_t>& MediaEngine::processedAtDeviceRate() {
  if (!processed_current_) {
    processor_->cleanedAtDeviceRate(processed_);
    processed_current_ = true;
  }
  return processed_;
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
    // The negative no-limit mark is sorted out first, since converted to size_t it would be a huge
    // number. With 320-sample frames, 700 samples left give 320, 320 and 60, and the third pass
    // sets finished.
    const size_t count = playback.samples_left < 0
                             ? kFrameSamples
                             : std::min<size_t>(kFrameSamples, playback.samples_left);
    playback.tone->generate(count, frame);
    if (playback.samples_left >= 0) {
      playback.samples_left -= static_cast<int64_t>(count);
      playback.finished = playback.samples_left == 0;
    }
    // The generator may end before the time limit does, or without one; either end finishes the
    // playback.
    playback.finished = playback.finished || playback.tone->done();
  } else {
    const std::vector<int16_t>& samples = *playback.samples;
    // Goes round as often as the frame needs: a looped clip of 100 samples fills a 320-sample
    // frame with 100, 100, 100 and 20, and leaves position at 20. The check for empty samples
    // keeps such a loop from spinning forever.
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
    // Set in the same pass that took the last sample, so a clip that exactly fills its frames gets
    // no extra silent one.
    playback.finished = !playback.loop && playback.position == samples.size();
    // Without this an empty looped clip would stay in playbacks_ and keep the engine busy for
    // good.
    playback.finished = playback.finished || samples.empty();
  }
  // Mixing relies on full frames, so a short last piece is filled up with silence.
  frame.resize(kFrameSamples, 0);
}

void MediaEngine::receiveOnChannels(int64_t now_us) {
  for (auto& entry : calls_) {
    // Only the flags are cleared: the vectors keep their memory for this pass, and their old
    // contents count as absent.
    entry.second.has_received = false;
    entry.second.has_outgoing = false;
  }
  for (ChannelEntry& entry : channels_) {
    const int rate = entry.channel->receiveFrame(now_us, channel_frame_);
    const double volume = entry.tap->receiveVolume();
    if (volume != 1.0) {
      // Scaled before the tap and the mix, so both get the audio at the receive volume; the tap
      // gets it at the channel's own rate.
      scale(channel_frame_, volume);
    }
    entry.tap->onReceivedAudio(channel_frame_.data(), channel_frame_.size(), rate);
    addReceived(entry, rate);
  }
}

// Adds the channel's frame, at the engine's rate, to its call's received
// audio (a call may have more than one channel).
void MediaEngine::addReceived(ChannelEntry& entry, int rate) {
  if (rate != kSampleRate) {
    // The resampler belongs to the channel entry because it carries state from frame to frame;
    // sharing one between channels would blend their streams. A new incoming rate replaces it.
    if (!entry.resampler || entry.resampler->inputRate() != rate) {
      entry.resampler = std::make_unique<Resampler>(rate, kSampleRate);
    }
    converted_frame_.clear();
    entry.resampler->process(channel_frame_.data(), channel_frame_.size(), converted_frame_);
    channel_frame_.swap(converted_frame_);
  }
  fitFrame(channel_frame_, kFrameSamples);
  // Creates the call's entry on its first frame, which is how mixCalls later finds each call that
  // has a channel.
  CallFrames& call = calls_[entry.call_id];
  if (call.has_received) {
    addSaturated(call.received, channel_frame_);
  } else {
    // The first channel of the pass overwrites the previous pass's audio; further channels are
    // added to it.
    call.received = channel_frame_;
    call.has_received = true;
  }
}

// The callbacks look things up when called and return pointers into the engine's own buffers.
// Those must be used within the pass, before a playback is erased or a buffer refilled.
AudioMixer::Frames MediaEngine::currentFrames() {
  AudioMixer::Frames frames;
  frames.player = [this](uint32_t player_id) -> const std::vector<int16_t>* {
    WEBRTC_DCHECK_RUN_ON(&worker_thread_);
    const auto playback = playbacks_.find(player_id);
    return playback != playbacks_.end() ? &playback->second.frame : nullptr;
  };
  frames.microphone = [this](uint32_t call_id) -> const std::vector<int16_t>* {
    WEBRTC_DCHECK_RUN_ON(&worker_thread_);
    if (!microphone_captured_) {
      return nullptr;
    }
    // A call gets the cleaned microphone only if one of its channels asks for it, even while a
    // processor runs for another call.
    return processor_ && processingNeeded(call_id) ? &processedAtDeviceRate() : &microphone_;
  };
  frames.received = [this](uint32_t call_id) -> const std::vector<int16_t>* {
    WEBRTC_DCHECK_RUN_ON(&worker_thread_);
    const auto call = calls_.find(call_id);
    return call != calls_.end() && call->second.has_received ? &call->second.received : nullptr;
  };
  return frames;
}

// Every call with a channel or a recording gets its outgoing audio; the
// frames of calls with neither are dropped.
void MediaEngine::mixCalls() {
  for (auto call = calls_.begin(); call != calls_.end();) {
    const uint32_t call_id = call->first;
    const bool has_channel =
        std::any_of(channels_.begin(), channels_.end(),
                    [call_id](const ChannelEntry& entry) { return entry.call_id == call_id; });
    // The iterator moves on through std::next or erase's return value, as an erased one may not be
    // advanced.
    call = has_channel || recorders_.count(call_id) > 0 ? std::next(call) : calls_.erase(call);
  }
  for (const auto& recorder : recorders_) {
    // The lookup alone creates the entry, so a recorded call without a channel is mixed too.
    calls_[recorder.first];
  }
  const AudioMixer::Frames frames = currentFrames();
  for (auto& [call_id, call] : calls_) {
    call.sends_cleaned = sendsCleaned(call_id, frames);
    // The mix is skipped when the cleaned frame is sent as it is. With both flags false,
    // outgoingOf gives null samples, which mean silence.
    call.has_outgoing = !call.sends_cleaned && mixer_.mixCall(call_id, frames, call.outgoing);
  }
}

// A call that sends the cleaned microphone alone, with every channel at the
// rate it is cleaned at, takes it as the processor made it: the frame skips
// the way up to the engine's rate and back down in the channel.
bool MediaEngine::sendsCleaned(uint32_t call_id, const AudioMixer::Frames& frames) const {
  if (!processor_ || !microphone_captured_ || !processingNeeded(call_id) ||
      !mixer_.sendsOnlyMicrophone(call_id, frames)) {
    return false;
  }
  const int rate = processor_->processingRate();
  return std::all_of(channels_.begin(), channels_.end(),
                     [call_id, rate](const ChannelEntry& entry) {
                       // Channels of other calls do not matter. One channel of this call at
                       // another rate is enough to send the whole call through the mix, since all
                       // its channels share one outgoing frame.
                       return entry.call_id != call_id || entry.channel->sendRate() == rate;
                     });
}

MediaEngine::OutgoingFrame MediaEngine::outgoingOf(const CallFrames& call) const {
  if (call.sends_cleaned) {
    const std::vector<int16_t>& cleaned = processor_->cleaned();
    return {cleaned.data(), cleaned.size(), processor_->processingRate()};
  }
  // The count and rate stay valid beside null samples, so a receiver still knows how long the
  // silence lasts. The samples are borrowed, not copied.
  return {call.has_outgoing ? call.outgoing.data() : nullptr, kFrameSamples, kSampleRate};
}

void MediaEngine::sendOnChannels(int64_t now_us) {
  const uint64_t now_ntp = ntpNow();
  for (ChannelEntry& entry : channels_) {
    OutgoingFrame frame = outgoingOf(calls_[entry.call_id]);
    if (!entry.tap->sendEnabled()) {
      // A channel that may not send still gets its sendFrame call, with null samples, and its tap
      // is told the same.
      frame.samples = nullptr;
    }
    entry.channel->sendFrame(frame.samples, frame.sample_rate, now_us);
    entry.tap->onSentAudio(frame.samples, frame.count, frame.sample_rate);
    entry.channel->processRtcp(now_us, now_ntp);
  }
}

// The speaker gets a frame every pass, silence too, so its stream plays
// on an even schedule.
void MediaEngine::playSpeaker() {
  if (!mixer_.mixSpeaker(currentFrames(), speaker_)) {
    // mixSpeaker leaves the buffer alone when nothing sounds, so without this the last frame would
    // be played again.
    speaker_.assign(kFrameSamples, 0);
  }
  sound_card_->play(speaker_.data(), speaker_.size());
  if (processor_) {
    // No length is passed, so speaker_ has to be a full frame; playbacks and received audio are
    // both brought to kFrameSamples for that.
    processor_->played(speaker_.data());
  }
  if (metering_) {
    speaker_level_.update(speaker_.data(), speaker_.size());
  }
}

void MediaEngine::writeRecordings() {
  for (auto& [call_id, recorder] : recorders_) {
    const CallFrames& call = calls_[call_id];
    // Taken before the sendEnabled check in sendOnChannels, so the recording's left side holds the
    // call's mix even when a channel is not sending it.
    const OutgoingFrame sent = outgoingOf(call);
    recorder->writePair(sent.samples, sent.count, sent.sample_rate,
                        call.has_received ? call.received.data() : nullptr, kFrameSamples,
                        kSampleRate);
  }
}

void MediaEngine::finishPlayedOut() {
  // The ids are gathered first because finish erases from playbacks_, which would invalidate the
  // iterator of the loop above.
  std::vector<uint32_t> finished;
  for (const auto& entry : playbacks_) {
    if (entry.second.finished) {
      finished.push_back(entry.first);
    }
  }
  for (uint32_t player_id : finished) {
    finish(player_id);
  }
}

}  // namespace libwebrtc
