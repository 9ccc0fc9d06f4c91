#ifndef LIBWEBRTC_SRC_AUDIO_TRANSCEIVER_MEDIA_H_
#define LIBWEBRTC_SRC_AUDIO_TRANSCEIVER_MEDIA_H_

#include <functional>
#include <memory>
#include <string>

#include "audio_track_impl.h"
#include "base/task_queue.h"
#include "media/audio_channel.h"
#include "media/media_engine.h"
#include "rtp_receiver_impl.h"
#include "rtp_sender_impl.h"

namespace libwebrtc {

// The media of one audio transceiver: its channel in the factory's audio
// engine, fed from the sender's track and played into the receiver's
// track. Made, configured and destroyed by the peer connection; the
// engine's worker calls the tap and the channel's notices, which reach the
// receiver's observer on the signalling thread.
class AudioTransceiverMedia final : private ChannelAudioTap, private AudioChannelObserver {
 public:
  AudioTransceiverMedia(std::shared_ptr<MediaEngine> engine,
                        std::shared_ptr<TaskQueue> signaling_thread, uint32_t call_id,
                        uint32_t ssrc, const std::string& cname,
                        scoped_refptr<RtpSenderImpl> sender,
                        scoped_refptr<RtpReceiverImpl> receiver);
  // Takes the channel out of the engine; when it returns the worker no
  // longer touches it.
  ~AudioTransceiverMedia();
  AudioTransceiverMedia(const AudioTransceiverMedia&) = delete;
  AudioTransceiverMedia& operator=(const AudioTransceiverMedia&) = delete;

  AudioChannel& channel() { return channel_; }
  // `sink` stays valid until the next configure or the end of this object.
  void configure(const AudioChannelParameters& parameters, RtpPacketSink* sink);
  // Runs `done` on the worker with the channel's counters.
  void collectStats(std::function<void(const AudioChannelStats&)> done);

 private:
  // ChannelAudioTap, on the worker thread.
  bool sendEnabled() override;
  double receiveVolume() override;
  bool processesMicrophone() override;
  void onSentAudio(const int16_t* samples, size_t count, int sample_rate) override;
  void onReceivedAudio(const int16_t* samples, size_t count, int sample_rate) override;
  // AudioChannelObserver, on the worker thread.
  void onFirstPacketReceived() override;
  void onDtmfReceived(int code) override;

  const std::shared_ptr<MediaEngine> engine_;
  const std::shared_ptr<TaskQueue> signaling_thread_;
  const scoped_refptr<RtpSenderImpl> sender_;
  const scoped_refptr<RtpReceiverImpl> receiver_;
  const scoped_refptr<AudioTrackImpl> remote_track_;
  AudioChannel channel_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_AUDIO_TRANSCEIVER_MEDIA_H_
