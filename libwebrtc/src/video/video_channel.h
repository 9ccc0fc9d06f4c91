#ifndef LIBWEBRTC_SRC_VIDEO_VIDEO_CHANNEL_H_
#define LIBWEBRTC_SRC_VIDEO_VIDEO_CHANNEL_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/task_queue.h"
#include "base/thread_checker.h"
#include "media/audio_channel.h"
#include "rtp/receive_statistics.h"
#include "rtp/rtcp_packet.h"
#include "video/frame_assembler.h"
#include "video/nack_tracker.h"
#include "video/send_rate_controller.h"
#include "video/video_codec.h"

namespace libwebrtc {

struct VideoCodecParameters {
  int payload_type = -1;
  VideoCodecType type = VideoCodecType::kVp8;
  std::string profile_level_id;  // H264
};

// What the negotiated descriptions say the channel sends and receives.
struct VideoChannelParameters {
  bool sending = false;
  VideoCodecParameters send_codec;
  bool receiving = false;
  std::vector<VideoCodecParameters> receive_codecs;
  // The feedback the peer takes (RFC 4585 "nack", "nack pli"; RFC 5104
  // "ccm fir").
  bool nack = false;
  bool picture_loss = false;
  bool full_intra_request = false;
  int remote_bandwidth_bps = 0;  // the peer's b=AS, 0 for none
};

// A snapshot of the channel's counters for the statistics reports.
struct VideoChannelStats {
  uint32_t local_ssrc = 0;
  uint32_t remote_ssrc = 0;
  // Sending.
  bool has_sent = false;
  int send_payload_type = -1;
  uint64_t packets_sent = 0;
  uint64_t payload_bytes_sent = 0;
  uint64_t header_bytes_sent = 0;
  uint64_t retransmitted_packets_sent = 0;
  uint64_t retransmitted_bytes_sent = 0;
  uint64_t frames_encoded = 0;
  uint64_t key_frames_encoded = 0;
  double total_encode_time_seconds = 0.0;
  int sent_frame_width = 0;
  int sent_frame_height = 0;
  double sent_frames_per_second = 0.0;
  uint64_t nacks_received = 0;
  uint64_t plis_received = 0;
  uint64_t firs_received = 0;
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
  uint64_t frames_decoded = 0;
  uint64_t key_frames_decoded = 0;
  uint64_t frames_dropped = 0;
  int frame_width = 0;
  int frame_height = 0;
  double frames_per_second = 0.0;
  uint64_t nacks_sent = 0;
  uint64_t plis_sent = 0;
  uint64_t firs_sent = 0;
  // The peer's reports about what we send.
  bool has_remote_report = false;
  double remote_fraction_lost = 0.0;
  int64_t remote_packets_lost = 0;
  double remote_jitter_seconds = 0.0;
  double round_trip_time_seconds = 0.0;
};

// Notices of a channel, on the channel's thread.
class VideoChannelObserver {
 public:
  virtual void onFirstPacketReceived() = 0;
  virtual void onDecodedFrame(const scoped_refptr<RTCVideoFrame>& frame) = 0;

 protected:
  ~VideoChannelObserver() = default;
};

// The video of one m-line: encodes the frames it is given (VP8 or H264),
// sends them as RTP and keeps the last packets for retransmission on NACK;
// assembles, repairs (NACK, then PLI or FIR) and decodes what it receives;
// exchanges RTCP reports every second and adapts its rate to the loss
// they report.
//
// Threads: every public operation may be called from any thread and posts
// its work to the channel's own thread, which owns the channel's state,
// codes and decodes, and calls the observer. The destructor ends that
// thread: nothing runs on it any more once it returns.
class VideoChannel {
 public:
  // Makes the encoder of a codec for a frame rate and a target bitrate.
  using EncoderFactory =
      std::function<std::unique_ptr<VideoEncoder>(VideoCodecType, int framerate, int bitrate_bps)>;

  // `observer` outlives the channel. `drop_packet` > 0 (a test switch)
  // leaves out the first sending of that packet (1 the first).
  VideoChannel(uint32_t local_ssrc, std::string cname, VideoChannelObserver* observer,
               int drop_packet, EncoderFactory make_encoder = makeEncoder);
  ~VideoChannel();
  VideoChannel(const VideoChannel&) = delete;
  VideoChannel& operator=(const VideoChannel&) = delete;

  uint32_t localSsrc() const { return local_ssrc_; }

  void deliverRtp(const uint8_t* data, size_t size, int64_t arrival_us);
  void deliverRtcp(const uint8_t* data, size_t size, int64_t arrival_us);
  // `sink` (may be null: nothing is sent) stays valid until the next
  // configure or the channel's end.
  void configure(const VideoChannelParameters& parameters, RtpPacketSink* sink);
  // The sender's own maximum bitrate, 0 for none.
  void setMaxBitrate(int bitrate_bps);
  // The frame rate of the source whose frames it codes; the encoder, now
  // or once made, shares its target among that many frames a second.
  void setSourceFramerate(int framerate);
  // Codes and sends `frame` (black when `blank`, for a disabled track).
  // Frames that arrive while two wait are dropped.
  void sendFrame(scoped_refptr<RTCVideoFrame> frame, bool blank);
  // The next frame goes out as a key frame, at most one a second.
  void requestKeyFrame();
  // Runs `done` on the channel's thread with its counters; dropped with
  // the channel.
  void collectStats(std::function<void(const VideoChannelStats&)> done);

 private:
  static std::unique_ptr<VideoEncoder> makeEncoder(VideoCodecType type, int framerate,
                                                   int bitrate_bps);

  // A source of unknown rate: a host's own capturer.
  static constexpr int kDefaultFramerate = 30;

  struct SentPacket {
    std::vector<uint8_t> bytes;
    int64_t resent_us = -1;
  };

  void post(std::function<void()> task);
  // Channel thread.
  void applyCap() WEBRTC_RUN_ON(thread_);
  void keepTicking() WEBRTC_RUN_ON(thread_);
  void tick() WEBRTC_RUN_ON(thread_);
  void encodeAndSend(scoped_refptr<RTCVideoFrame> frame, bool blank) WEBRTC_RUN_ON(thread_);
  bool takeKeyFrameRequest(int64_t now_us) WEBRTC_RUN_ON(thread_);
  void sendMedia(const std::vector<uint8_t>& payload, bool marker, uint32_t timestamp,
                 int64_t now_us) WEBRTC_RUN_ON(thread_);
  void resend(uint16_t sequence, int64_t now_us) WEBRTC_RUN_ON(thread_);
  void handleRtp(std::vector<uint8_t> packet, int64_t arrival_us) WEBRTC_RUN_ON(thread_);
  bool acceptSource(uint32_t ssrc, int64_t arrival_us) WEBRTC_RUN_ON(thread_);
  const VideoCodecParameters* receiveCodec(int payload_type) const WEBRTC_RUN_ON(thread_);
  void decodeReadyFrames(int64_t now_us) WEBRTC_RUN_ON(thread_);
  void decodeFrame(const FrameAssembler::Frame& frame, int64_t now_us) WEBRTC_RUN_ON(thread_);
  void dropFrame() WEBRTC_RUN_ON(thread_);
  VideoDecoder* decoderFor(const VideoCodecParameters& codec) WEBRTC_RUN_ON(thread_);
  void handleRtcp(const std::vector<uint8_t>& packet, int64_t arrival_us, uint64_t arrival_ntp)
      WEBRTC_RUN_ON(thread_);
  void handleReportBlock(const ReportBlock& block, uint64_t arrival_ntp) WEBRTC_RUN_ON(thread_);
  void askForRepairs(int64_t now_us) WEBRTC_RUN_ON(thread_);
  void sendRtcp(int64_t now_us, const std::vector<uint8_t>& feedback) WEBRTC_RUN_ON(thread_);
  VideoChannelStats stats() const WEBRTC_RUN_ON(thread_);

  const uint32_t local_ssrc_;
  const std::string cname_;
  VideoChannelObserver* const observer_;  // not owned
  const int drop_packet_;
  const EncoderFactory make_encoder_;
  // Frames posted and not yet taken, so a slow encoder is not flooded.
  std::atomic<int> frames_waiting_{0};
  std::atomic<int> packets_waiting_{0};

  // The channel's thread, which owns the rest.
  ThreadChecker thread_;
  VideoChannelParameters parameters_ WEBRTC_GUARDED_BY(thread_);
  RtpPacketSink* sink_ WEBRTC_GUARDED_BY(thread_) = nullptr;
  bool ticking_ WEBRTC_GUARDED_BY(thread_) = false;

  // Sending.
  std::unique_ptr<VideoEncoder> encoder_ WEBRTC_GUARDED_BY(thread_);
  VideoCodecType encoder_type_ WEBRTC_GUARDED_BY(thread_) = VideoCodecType::kVp8;
  int encoder_bitrate_bps_ WEBRTC_GUARDED_BY(thread_) = 0;  // what the encoder was told
  int source_framerate_ WEBRTC_GUARDED_BY(thread_) = kDefaultFramerate;
  SendRateController rate_ WEBRTC_GUARDED_BY(thread_);
  int own_cap_bps_ WEBRTC_GUARDED_BY(thread_) = 0;
  scoped_refptr<VideoFrameImpl> black_ WEBRTC_GUARDED_BY(thread_);
  uint16_t sequence_number_ WEBRTC_GUARDED_BY(thread_);
  const uint32_t timestamp_offset_;
  uint16_t picture_id_ WEBRTC_GUARDED_BY(thread_);
  std::map<uint16_t, SentPacket> history_ WEBRTC_GUARDED_BY(thread_);
  std::deque<uint16_t> history_order_ WEBRTC_GUARDED_BY(thread_);
  bool key_frame_wanted_ WEBRTC_GUARDED_BY(thread_) = false;
  int64_t last_key_frame_us_ WEBRTC_GUARDED_BY(thread_) = -1;
  uint64_t media_packets_ WEBRTC_GUARDED_BY(thread_) = 0;
  uint32_t last_rtp_timestamp_ WEBRTC_GUARDED_BY(thread_) = 0;
  int64_t last_send_us_ WEBRTC_GUARDED_BY(thread_) = 0;
  std::deque<int64_t> sent_frame_times_ WEBRTC_GUARDED_BY(thread_);
  VideoChannelStats counters_ WEBRTC_GUARDED_BY(thread_);

  // Receiving.
  std::map<int, std::unique_ptr<VideoDecoder>> decoders_ WEBRTC_GUARDED_BY(thread_);
  std::unique_ptr<ReceiveStatistics> receive_statistics_ WEBRTC_GUARDED_BY(thread_);
  FrameAssembler assembler_ WEBRTC_GUARDED_BY(thread_);
  NackTracker nacks_ WEBRTC_GUARDED_BY(thread_);
  bool has_remote_ssrc_ WEBRTC_GUARDED_BY(thread_) = false;
  int64_t last_remote_packet_us_ WEBRTC_GUARDED_BY(thread_) = 0;
  int64_t highest_sequence_ WEBRTC_GUARDED_BY(thread_) = 0;
  uint16_t last_sequence_ WEBRTC_GUARDED_BY(thread_) = 0;
  int64_t last_progress_us_ WEBRTC_GUARDED_BY(thread_) = 0;
  bool key_frame_needed_ WEBRTC_GUARDED_BY(thread_) = false;
  int64_t last_key_request_us_ WEBRTC_GUARDED_BY(thread_) = -1;
  uint8_t fir_sequence_ WEBRTC_GUARDED_BY(thread_) = 0;
  std::deque<int64_t> decoded_frame_times_ WEBRTC_GUARDED_BY(thread_);

  int64_t next_rtcp_us_ WEBRTC_GUARDED_BY(thread_) = 0;

  // Last: its thread stops first when the channel goes.
  TaskQueue queue_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_VIDEO_VIDEO_CHANNEL_H_
