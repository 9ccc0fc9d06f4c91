#ifndef LIBWEBRTC_SRC_MEDIA_MEDIA_ENGINE_H_
#define LIBWEBRTC_SRC_MEDIA_MEDIA_ENGINE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "audio/resampler.h"
#include "audio/tone_generator.h"
#include "base/task_queue.h"
#include "base/thread_checker.h"
#include "device/sound_card.h"
#include "media/audio_channel.h"
#include "media/audio_mixer.h"
#include "media/audio_recorder.h"
#include "media/level_meter.h"
#include "media/voice_processor.h"

namespace libwebrtc {

// What the engine asks of the tracks around a channel, on the worker thread.
class ChannelAudioTap {
 public:
  // False while the local track is disabled (held or muted): silence goes out.
  virtual bool sendEnabled() = 0;
  // The remote track's volume, 1.0 unchanged.
  virtual double receiveVolume() = 0;
  // The local track's source asks for echo cancellation, noise suppression
  // and gain control on the microphone.
  virtual bool processesMicrophone() = 0;
  // The frame just sent (null for silence) and the frame just played.
  virtual void onSentAudio(const int16_t* samples, size_t count, int sample_rate) = 0;
  virtual void onReceivedAudio(const int16_t* samples, size_t count, int sample_rate) = 0;

 protected:
  ~ChannelAudioTap() = default;
};

// Receives the state of each playback (RTCAudioPlayer::State values), on
// the worker thread.
class PlaybackObserver {
 public:
  virtual void onPlaybackState(uint32_t player_id, int state) = 0;

 protected:
  ~PlaybackObserver() = default;
};

// The audio engine's worker thread and what runs on it. While anything is
// to be done (a channel, a playback or a call recording) it wakes every
// 20 ms, on a fixed schedule, and in one pass: takes a frame from the
// microphone (only while the mixer feeds it into a call, cleaned for the
// calls whose source asks for it), renders the playbacks (mono, 48 kHz),
// plays each channel's received audio, mixes each call's outgoing audio and
// sends it on the call's channels, plays the speaker's mix, writes the
// recordings and sends the RTCP reports that are due. A call that sends
// the cleaned microphone alone, at the rate it is cleaned at, takes it
// unmixed. Idle, it does not wake at all, and the microphone is closed.
//
// Every public operation may be called from any thread; each posts its
// work to the worker, in order. The engine's lists belong to the worker.
class MediaEngine {
 public:
  static constexpr int kSampleRate = 48000;
  static constexpr size_t kFrameSamples = kSampleRate * AudioChannel::kFrameMs / 1000;

  // `observer` receives every playback state until stop() returns;
  // `sound_card` is used by the worker until stop() returns. With
  // `metering` the worker keeps the microphone and speaker levels.
  MediaEngine(PlaybackObserver* observer, SoundCard* sound_card, bool metering);
  ~MediaEngine();
  MediaEngine(const MediaEngine&) = delete;
  MediaEngine& operator=(const MediaEngine&) = delete;

  // Ends the worker thread: later requests are dropped.
  void stop();

  // Playbacks. A player id that plays already is finished first.
  void playSamples(uint32_t player_id, std::shared_ptr<const std::vector<int16_t>> samples,
                   bool loop);
  void playTone(uint32_t player_id, int tone, int duration_ms);
  // Reports kFailed in its turn among the other requests.
  void reportFailure(uint32_t player_id);
  void stopPlayback(uint32_t player_id);

  // The mixer (AudioMixer): `source_id` (a player id, or the microphone's
  // mute flag) feeds the call's outgoing audio.
  void route(uint32_t source_id, uint32_t call_id, bool muted);
  void releaseCall(uint32_t call_id);
  void switchToCall(uint32_t call_id);
  // Conferences the calls that have channels now.
  void makeConference();
  // Records the call's sent and received audio; null stops.
  void recordCall(uint32_t call_id, std::unique_ptr<AudioRecorder> recorder);

  // Any thread: 0 to 32767, 0 without metering or while idle.
  int microphoneLevel() const { return microphone_level_.level(); }
  int speakerLevel() const { return speaker_level_.level(); }

  // Channels. `channel` and `tap` stay valid until removeChannel returns,
  // which it does only once the worker no longer touches them.
  void addChannel(uint32_t call_id, AudioChannel* channel, ChannelAudioTap* tap);
  void removeChannel(AudioChannel* channel);
  // Applies `parameters` on the worker, then runs `done` there (also when
  // the channel has gone meanwhile).
  void configureChannel(AudioChannel* channel, const AudioChannelParameters& parameters,
                        RtpPacketSink* sink, std::function<void()> done);
  // Runs `done` on the worker with the channel's counters (default ones
  // when the channel has gone).
  void collectStats(AudioChannel* channel, std::function<void(const AudioChannelStats&)> done);

 private:
  struct Playback {
    std::shared_ptr<const std::vector<int16_t>> samples;  // a file's audio, or null for a tone
    size_t position = 0;
    bool loop = false;
    std::unique_ptr<ToneGenerator> tone;
    // Of a tone; < 0 while it lasts until stopped (or, for a tone that
    // does not repeat, until it played out).
    int64_t samples_left = -1;
    std::vector<int16_t> frame;
    bool finished = false;
  };
  struct ChannelEntry {
    uint32_t call_id;
    AudioChannel* channel;
    ChannelAudioTap* tap;
    // Brings received audio to the engine's rate when the codec's differs.
    std::unique_ptr<Resampler> resampler;
  };
  // A call's audio in the current pass.
  struct CallFrames {
    std::vector<int16_t> outgoing;
    bool has_outgoing = false;
    // The call sends the processor's cleaned frame, at its rate, in place
    // of `outgoing`.
    bool sends_cleaned = false;
    std::vector<int16_t> received;
    bool has_received = false;
  };
  // One frame of a call's outgoing audio; null samples for silence.
  struct OutgoingFrame {
    const int16_t* samples = nullptr;
    size_t count = kFrameSamples;
    int sample_rate = kSampleRate;
  };

  // Runs the task on the worker; each task begins with
  // WEBRTC_DCHECK_RUN_ON(&engine.worker_thread_).
  void post(std::function<void(MediaEngine&)> task);

  // Worker thread.
  void start(uint32_t player_id, Playback playback) WEBRTC_RUN_ON(worker_thread_);
  void finish(uint32_t player_id) WEBRTC_RUN_ON(worker_thread_);
  ChannelEntry* find(AudioChannel* channel) WEBRTC_RUN_ON(worker_thread_);
  void keepTicking() WEBRTC_RUN_ON(worker_thread_);
  void tick() WEBRTC_RUN_ON(worker_thread_);
  void goIdle() WEBRTC_RUN_ON(worker_thread_);
  void captureMicrophone() WEBRTC_RUN_ON(worker_thread_);
  bool microphoneNeeded() const WEBRTC_RUN_ON(worker_thread_);
  bool processingNeeded(uint32_t call_id) const WEBRTC_RUN_ON(worker_thread_);
  int processingRate() const WEBRTC_RUN_ON(worker_thread_);
  void keepProcessor() WEBRTC_RUN_ON(worker_thread_);
  const std::vector<int16_t>& processedAtDeviceRate() WEBRTC_RUN_ON(worker_thread_);
  void renderPlaybacks() WEBRTC_RUN_ON(worker_thread_);
  void renderPlayback(Playback& playback) WEBRTC_RUN_ON(worker_thread_);
  void receiveOnChannels(int64_t now_us) WEBRTC_RUN_ON(worker_thread_);
  void addReceived(ChannelEntry& entry, int rate) WEBRTC_RUN_ON(worker_thread_);
  AudioMixer::Frames currentFrames() WEBRTC_RUN_ON(worker_thread_);
  void mixCalls() WEBRTC_RUN_ON(worker_thread_);
  bool sendsCleaned(uint32_t call_id, const AudioMixer::Frames& frames) const
      WEBRTC_RUN_ON(worker_thread_);
  OutgoingFrame outgoingOf(const CallFrames& call) const WEBRTC_RUN_ON(worker_thread_);
  void sendOnChannels(int64_t now_us) WEBRTC_RUN_ON(worker_thread_);
  void playSpeaker() WEBRTC_RUN_ON(worker_thread_);
  void writeRecordings() WEBRTC_RUN_ON(worker_thread_);
  void finishPlayedOut() WEBRTC_RUN_ON(worker_thread_);
  bool busy() const WEBRTC_RUN_ON(worker_thread_);

  PlaybackObserver* const observer_;  // not owned
  SoundCard* const sound_card_;       // not owned
  const bool metering_;
  LevelMeter microphone_level_;
  LevelMeter speaker_level_;
  const std::unique_ptr<TaskQueue> worker_;

  // The worker, which owns the rest.
  ThreadChecker worker_thread_;
  std::map<uint32_t, Playback> playbacks_ WEBRTC_GUARDED_BY(worker_thread_);
  std::vector<ChannelEntry> channels_ WEBRTC_GUARDED_BY(worker_thread_);
  AudioMixer mixer_ WEBRTC_GUARDED_BY(worker_thread_);
  std::map<uint32_t, std::unique_ptr<AudioRecorder>> recorders_ WEBRTC_GUARDED_BY(worker_thread_);
  std::map<uint32_t, CallFrames> calls_ WEBRTC_GUARDED_BY(worker_thread_);
  bool microphone_in_use_ WEBRTC_GUARDED_BY(worker_thread_) = false;
  bool microphone_captured_ WEBRTC_GUARDED_BY(worker_thread_) = false;
  std::vector<int16_t> microphone_ WEBRTC_GUARDED_BY(worker_thread_);
  // The cleaned frame at the engine's rate, made once per pass when a mix
  // asks for it.
  std::vector<int16_t> processed_ WEBRTC_GUARDED_BY(worker_thread_);
  bool processed_current_ WEBRTC_GUARDED_BY(worker_thread_) = false;
  // Exists while a call takes the cleaned microphone, at the calls' send rate.
  std::unique_ptr<VoiceProcessor> processor_ WEBRTC_GUARDED_BY(worker_thread_);
  std::vector<int16_t> speaker_ WEBRTC_GUARDED_BY(worker_thread_);
  std::vector<int16_t> channel_frame_ WEBRTC_GUARDED_BY(worker_thread_);
  // Swapped with channel_frame_ when resampling, so neither is allocated
  // again frame after frame.
  std::vector<int16_t> converted_frame_ WEBRTC_GUARDED_BY(worker_thread_);
  bool ticking_ WEBRTC_GUARDED_BY(worker_thread_) = false;
  std::chrono::steady_clock::time_point next_tick_ WEBRTC_GUARDED_BY(worker_thread_);
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_MEDIA_MEDIA_ENGINE_H_
