#ifndef LIBWEBRTC_SRC_MEDIA_AUDIO_CHANNEL_H_
#define LIBWEBRTC_SRC_MEDIA_AUDIO_CHANNEL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_codec.h"
#include "audio/resampler.h"
#include "base/mutex.h"
#include "base/thread_checker.h"
#include "rtp/dtmf_detector.h"
#include "rtp/dtmf_pacer.h"
#include "rtp/jitter_buffer.h"
#include "rtp/receive_statistics.h"
#include "rtp/rtcp_packet.h"

namespace libwebrtc {

// Where a channel's packets go: the transport of its m-line. Called on the
// worker thread; must stay valid while the channel is configured with it.
class RtpPacketSink {
 public:
  virtual bool sendRtp(const uint8_t* data, size_t size) = 0;
  virtual bool sendRtcp(const uint8_t* data, size_t size) = 0;

 protected:
  ~RtpPacketSink() = default;
};

// Notices a channel raises, on the worker thread.
class AudioChannelObserver {
 public:
  virtual void onFirstPacketReceived() = 0;
  // An RFC 4733 DTMF event began (code 0-15).
  virtual void onDtmfReceived(int code) = 0;

 protected:
  ~AudioChannelObserver() = default;
};

// Supplies the DTMF events to send in place of audio, one step per frame
// (the DTMF sender of the channel's RTP sender).
class DtmfSource {
 public:
  using Step = DtmfPacer::Step;
  virtual Step nextDtmfStep(int frame_ms) = 0;

 protected:
  ~DtmfSource() = default;
};

struct AudioCodecParameters {
  int payload_type = -1;
  std::string name;  // "opus", "PCMU", "PCMA"
  int clock_rate = 0;
};

// What the negotiated descriptions say the channel sends and receives.
struct AudioChannelParameters {
  bool sending = false;
  AudioCodecParameters send_codec;
  int send_telephone_event_payload_type = -1;  // -1: DTMF cannot be sent
  int send_telephone_event_clock_rate = 8000;
  int send_bitrate_bps = 32000;
  bool receiving = false;
  std::vector<AudioCodecParameters> receive_codecs;
  std::vector<int> receive_telephone_event_payload_types;
};

// A snapshot of the channel's counters for the statistics reports.
struct AudioChannelStats {
  uint32_t local_ssrc = 0;
  uint32_t remote_ssrc = 0;
  // Sending.
  bool has_sent = false;
  int send_payload_type = -1;
  uint64_t packets_sent = 0;
  uint64_t payload_bytes_sent = 0;
  uint64_t header_bytes_sent = 0;
  int target_bitrate_bps = 0;
  // Receiving.
  bool has_received = false;
  int receive_payload_type = -1;
  uint64_t packets_received = 0;
  uint64_t payload_bytes_received = 0;
  uint64_t header_bytes_received = 0;
  int64_t packets_lost = 0;
  uint64_t packets_discarded = 0;
  double jitter_seconds = 0.0;
  uint64_t samples_received = 0;
  double samples_duration_seconds = 0.0;
  uint64_t concealed_samples = 0;
  double jitter_buffer_delay_seconds = 0.0;
  uint64_t jitter_buffer_emitted = 0;
  double jitter_buffer_minimum_delay_seconds = 0.0;
  uint64_t dtmf_events_received = 0;
  // The peer's reports about what we send.
  bool has_remote_report = false;
  double remote_fraction_lost = 0.0;
  int64_t remote_packets_lost = 0;
  double remote_jitter_seconds = 0.0;
  double round_trip_time_seconds = 0.0;  // the latest, 0 before the first
  double total_round_trip_time_seconds = 0.0;
  uint64_t round_trip_time_measurements = 0;
  uint64_t rtcp_packets_dropped = 0;
};

// The audio of one m-line: encodes what the call sends into RTP packets
// (20 ms frames) with RFC 4733 DTMF in between, plays the received packets
// through a jitter buffer, and exchanges RTCP sender and receiver reports
// (every 5 s, the first after 1 s).
//
// Threads: deliverRtp/deliverRtcp run on any thread (the network thread)
// and only queue the packet; everything else runs on the worker thread,
// which owns the channel's state and takes the queued packets each frame.
class AudioChannel {
 public:
  static constexpr int kFrameMs = 20;

  AudioChannel(uint32_t local_ssrc, std::string cname, AudioChannelObserver* observer,
               DtmfSource* dtmf_source);
  ~AudioChannel();
  AudioChannel(const AudioChannel&) = delete;
  AudioChannel& operator=(const AudioChannel&) = delete;

  uint32_t localSsrc() const { return local_ssrc_; }

  // Any thread.
  void deliverRtp(const uint8_t* data, size_t size, int64_t arrival_us);
  void deliverRtcp(const uint8_t* data, size_t size, int64_t arrival_us);

  // Worker thread. `sink` (may be null: nothing is sent) stays valid until
  // the next configure or the channel's end.
  void configure(const AudioChannelParameters& parameters, RtpPacketSink* sink);
  // Plays the next frame of received audio into `samples` at the rate it
  // returns (silence, at the send rate or 8000 Hz, before any arrived).
  int receiveFrame(int64_t now_us, std::vector<int16_t>& samples);
  // Sends the next frame; `samples` holds one frame at `sample_rate`, or
  // is null for silence.
  void sendFrame(const int16_t* samples, int sample_rate, int64_t now_us);
  // Sends the compound RTCP packet when its time has come.
  void processRtcp(int64_t now_us, uint64_t now_ntp);
  // A last RTCP BYE before the channel goes.
  void sendGoodbye();
  AudioChannelStats stats() const;
  // The rate the channel encodes at (8000 Hz before it has a codec).
  int sendRate() const;

 private:
  struct QueuedPacket {
    std::vector<uint8_t> bytes;
    int64_t arrival_us = 0;
    bool rtcp = false;
    uint64_t arrival_ntp = 0;  // RTCP: when it arrived, for DLSR and round trips
  };

  void queue(const uint8_t* data, size_t size, int64_t arrival_us, bool rtcp);
  // Worker thread.
  void drainInbox(int64_t now_us) WEBRTC_RUN_ON(worker_);
  void handleRtp(const std::vector<uint8_t>& packet, int64_t arrival_us) WEBRTC_RUN_ON(worker_);
  void handleRtcp(const QueuedPacket& packet) WEBRTC_RUN_ON(worker_);
  const AudioCodecParameters* receiveCodec(int payload_type) const WEBRTC_RUN_ON(worker_);
  bool isTelephoneEvent(int payload_type) const WEBRTC_RUN_ON(worker_);
  void switchDecoder(const AudioCodecParameters& codec) WEBRTC_RUN_ON(worker_);
  void sendEncoded(const int16_t* samples, size_t count) WEBRTC_RUN_ON(worker_);
  void sendDtmf(const DtmfSource::Step& step) WEBRTC_RUN_ON(worker_);
  void sendPacket(bool marker, int payload_type, uint32_t timestamp, const uint8_t* payload,
                  size_t size) WEBRTC_RUN_ON(worker_);

  const uint32_t local_ssrc_;
  const std::string cname_;
  AudioChannelObserver* const observer_;  // not owned; outlives the channel
  DtmfSource* const dtmf_source_;         // not owned; outlives the channel

  // Network thread to worker thread.
  mutable Mutex inbox_mutex_;
  std::vector<QueuedPacket> inbox_ WEBRTC_GUARDED_BY(inbox_mutex_);
  uint64_t inbox_overflows_ WEBRTC_GUARDED_BY(inbox_mutex_) = 0;

  // The engine's worker thread, which owns the rest.
  ThreadChecker worker_;
  AudioChannelParameters parameters_ WEBRTC_GUARDED_BY(worker_);
  RtpPacketSink* sink_ WEBRTC_GUARDED_BY(worker_) = nullptr;
  std::vector<QueuedPacket> draining_ WEBRTC_GUARDED_BY(worker_);

  std::unique_ptr<AudioEncoder> encoder_ WEBRTC_GUARDED_BY(worker_);
  std::unique_ptr<Resampler> send_resampler_ WEBRTC_GUARDED_BY(worker_);
  std::vector<int16_t> send_samples_ WEBRTC_GUARDED_BY(worker_);
  std::vector<uint8_t> payload_ WEBRTC_GUARDED_BY(worker_);
  std::vector<uint8_t> packet_ WEBRTC_GUARDED_BY(worker_);
  uint16_t sequence_number_ WEBRTC_GUARDED_BY(worker_);
  uint32_t timestamp_ WEBRTC_GUARDED_BY(worker_);
  uint32_t dtmf_timestamp_ WEBRTC_GUARDED_BY(worker_) = 0;
  uint64_t packets_sent_ WEBRTC_GUARDED_BY(worker_) = 0;
  uint64_t payload_bytes_sent_ WEBRTC_GUARDED_BY(worker_) = 0;
  uint32_t last_rtp_timestamp_sent_ WEBRTC_GUARDED_BY(worker_) = 0;
  int64_t last_send_us_ WEBRTC_GUARDED_BY(worker_) = 0;
  int64_t now_us_ WEBRTC_GUARDED_BY(worker_) = 0;  // of the frame being sent

  AudioCodecParameters decoder_codec_ WEBRTC_GUARDED_BY(worker_);
  std::unique_ptr<AudioDecoder> decoder_ WEBRTC_GUARDED_BY(worker_);
  std::unique_ptr<JitterBuffer> jitter_buffer_ WEBRTC_GUARDED_BY(worker_);
  std::unique_ptr<ReceiveStatistics> receive_statistics_ WEBRTC_GUARDED_BY(worker_);
  bool has_remote_ssrc_ WEBRTC_GUARDED_BY(worker_) = false;
  uint32_t remote_ssrc_ WEBRTC_GUARDED_BY(worker_) = 0;
  int last_receive_payload_type_ WEBRTC_GUARDED_BY(worker_) = -1;
  bool first_packet_seen_ WEBRTC_GUARDED_BY(worker_) = false;
  DtmfDetector dtmf_detector_ WEBRTC_GUARDED_BY(worker_);
  uint64_t dtmf_events_received_ WEBRTC_GUARDED_BY(worker_) = 0;
  uint64_t unknown_payload_packets_ WEBRTC_GUARDED_BY(worker_) = 0;
  uint64_t rtcp_packets_dropped_ WEBRTC_GUARDED_BY(worker_) = 0;

  int64_t next_rtcp_us_ WEBRTC_GUARDED_BY(worker_) =
      0;  // 0 until the channel first sends or receives
  int rtcp_reports_with_blocks_ WEBRTC_GUARDED_BY(worker_) = 0;
  bool has_remote_report_ WEBRTC_GUARDED_BY(worker_) = false;
  ReportBlock remote_report_ WEBRTC_GUARDED_BY(worker_);
  double round_trip_time_ WEBRTC_GUARDED_BY(worker_) = 0.0;
  double total_round_trip_time_ WEBRTC_GUARDED_BY(worker_) = 0.0;
  uint64_t round_trip_time_measurements_ WEBRTC_GUARDED_BY(worker_) = 0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_MEDIA_AUDIO_CHANNEL_H_
