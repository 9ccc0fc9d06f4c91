/*
 * Runs both directions of one video stream on a single queue thread: public calls copy their
 * arguments into a task, and only the tasks touch the unguarded state. Outgoing frames pass
 * through encodeAndSend to sendMedia, whose history lets handleRtcp answer NACKs through resend.
 * Incoming packets pass from handleRtp through the assembler to decodeFrame and the observer. What
 * goes missing is noted in the NACK tracker and key_frame_needed_, and a tick that configure
 * starts turns both into feedback and sends the periodic reports. Until configure has run, frames
 * are ignored and RTP packets are counted as discarded.
 */
#include "video/video_channel.h"

#include <algorithm>
#include <utility>

#include "base/random_numbers.h"
#include "rtp/ntp_time.h"
#include "rtp/rtcp_feedback.h"
#include "rtp/rtp_packet.h"

namespace libwebrtc {

namespace {

constexpr int kClockRate = 90000;
constexpr int kTickMs = 20;
constexpr int64_t kVideoRtcpIntervalUs = 1000000;
constexpr int64_t kFirstVideoRtcpDelayUs = 500000;
// RTP payloads stay well below a path MTU of 1280 with SRTP and ICE.
constexpr size_t kMaxPayload = 1100;
// The fixed RTP header without CSRCs or extensions. resend subtracts it from the stored size to
// get the payload size, so it has to match what writeRtpPacket puts in front.
constexpr size_t kVideoRtpHeaderBytes = 12;
// Counted in packets, not frames. It has to stay far below 65536, since the history is keyed by
// the 16-bit sequence number and a number must not come round while its older packet is still
// kept.
constexpr size_t kHistorySize = 600;
// A packet NACKed again this soon after its resend is not sent a third time.
constexpr int64_t kMinResendIntervalUs = 10000;
constexpr int64_t kKeyFrameIntervalUs = 1000000;
// A receiver that made no progress this long, with packets waiting, asks
// for a key frame; it asks again at most this often.
constexpr int64_t kStallUs = 300000;
constexpr int64_t kKeyRequestIntervalUs = 500000;
// A silent source this long is replaced by the next one that sends.
constexpr int64_t kSourceTimeoutUs = 2000000;
constexpr int kMaxWaitingFrames = 2;
// One limit for RTP and RTCP together, as both count in packets_waiting_.
constexpr int kMaxWaitingPackets = 2000;

// Counts the entries of the last second and erases older ones from the caller's deque, which must
// be in ascending order. With times 0, 500000 and 1200000 and now at 1300000, the first is dropped
// and the result is 2.
double framesPerSecond(std::deque<int64_t>& times, int64_t now_us) {
  while (!times.empty() && now_us - times.front() > 1000000) {
    times.pop_front();
  }
  return static_cast<double>(times.size());
}

bool sameCodecs(const std::vector<VideoCodecParameters>& a,
                const std::vector<VideoCodecParameters>& b) {
  // Lists of different length compare unequal, and order counts: the same codecs in another order
  // are a change.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const VideoCodecParameters& x, const VideoCodecParameters& y) {
                      return x.payload_type == y.payload_type && x.type == y.type &&
                             x.profile_level_id == y.profile_level_id;
                    });
}

// Extends a 16-bit number to one that does not wrap. With last and highest at 65534, sequence 1
// gives a delta of 3 as a signed 16-bit value, hence 65537; a late 65533 gives -1, hence 65533.
// This holds while packets are less than 32768 apart.
int64_t unwrapSequence(uint16_t sequence, uint16_t last, int64_t highest) {
  const int16_t delta = static_cast<int16_t>(sequence - last);
  return highest + delta;
}

}  // namespace

VideoChannel::VideoChannel(uint32_t local_ssrc, std::string cname, VideoChannelObserver* observer,
                           int drop_packet, EncoderFactory make_encoder)
    : local_ssrc_(local_ssrc),
      cname_(std::move(cname)),
      observer_(observer),
      drop_packet_(drop_packet),
      make_encoder_(std::move(make_encoder)),
      sequence_number_(static_cast<uint16_t>(randomUint32())),
      timestamp_offset_(randomUint32()),
      picture_id_(static_cast<uint16_t>(randomUint32() & 0x7fff)),
      queue_("video") {
  counters_.local_ssrc = local_ssrc_;
}

VideoChannel::~VideoChannel() {
  queue_.stop();
}

std::unique_ptr<VideoEncoder> VideoChannel::makeEncoder(VideoCodecType type, int framerate,
                                                        int bitrate_bps) {
  return type == VideoCodecType::kVp8 ? createVp8Encoder(framerate, bitrate_bps)
                                      : createH264Encoder(framerate, bitrate_bps);
}

void VideoChannel::post(std::function<void()> task) {
  queue_.post(std::move(task));
}

void VideoChannel::deliverRtp(const uint8_t* data, size_t size, int64_t arrival_us) {
  // The place is taken before the task is posted, so concurrent callers cannot pass the limit
  // together. fetch_add returns the old count: at 1999 the packet gets in, at 2000 it is dropped
  // and the count restored.
  if (packets_waiting_.fetch_add(1) >= kMaxWaitingPackets) {
    packets_waiting_.fetch_sub(1);
    return;
  }
  // The bytes are copied because the task runs after this call has returned. The lambda is mutable
  // so that handleRtp can take the vector over without a second copy.
  auto handle = [this, packet = std::vector<uint8_t>(data, data + size), arrival_us]() mutable {
    WEBRTC_DCHECK_RUN_ON(&thread_);
    packets_waiting_.fetch_sub(1);
    handleRtp(std::move(packet), arrival_us);
  };
  // The packets of a frame wake the channel's thread once, at the last
  // (its marker, RFC 3550 5.1): nothing is decoded before it. Without one
  // they wait for the next tick, which asks for what is missing anyway.
  if (rtpMarker(data, size)) {
    queue_.post(std::move(handle));
  } else {
    queue_.postWithoutWakeup(std::move(handle));
  }
}

void VideoChannel::deliverRtcp(const uint8_t* data, size_t size, int64_t arrival_us) {
  // Read before queueing, so that time spent waiting for the channel's thread does not count
  // towards the round trip.
  const uint64_t arrival_ntp = ntpNow();
  if (packets_waiting_.fetch_add(1) >= kMaxWaitingPackets) {
    packets_waiting_.fetch_sub(1);
    return;
  }
  post([this, packet = std::vector<uint8_t>(data, data + size), arrival_us, arrival_ntp] {
    WEBRTC_DCHECK_RUN_ON(&thread_);
    packets_waiting_.fetch_sub(1);
    handleRtcp(packet, arrival_us, arrival_ntp);
  });
}

void VideoChannel::configure(const VideoChannelParameters& parameters, RtpPacketSink* sink) {
  post([this, parameters, sink] {
    WEBRTC_DCHECK_RUN_ON(&thread_);
    // Decided before the members below change. An encoder of the same codec type is kept, and its
    // stream goes on without a restart.
    const bool new_encoder =
        parameters.sending && (!encoder_ || parameters.send_codec.type != encoder_type_);
    // A renegotiation that keeps the codecs keeps the decoders' pictures.
    if (!sameCodecs(parameters.receive_codecs, parameters_.receive_codecs)) {
      // Decoders are keyed by payload type, and a new list may give the same number to another
      // codec. decoderFor makes them again on demand.
      decoders_.clear();
    }
    parameters_ = parameters;
    sink_ = sink;
    // Needs the new parameters_ for the peer's limit, and must precede the making of the encoder,
    // which starts from the resulting target.
    applyCap();
    if (!parameters.sending) {
      encoder_.reset();
    } else if (new_encoder) {
      encoder_type_ = parameters.send_codec.type;
      encoder_bitrate_bps_ = rate_.encoderTargetBps();
      encoder_ = make_encoder_(encoder_type_, source_framerate_, encoder_bitrate_bps_);
    }
    if (parameters.sending || parameters.receiving) {
      keepTicking();
    }
  });
}

void VideoChannel::setMaxBitrate(int bitrate_bps) {
  post([this, bitrate_bps] {
    WEBRTC_DCHECK_RUN_ON(&thread_);
    // A negative maximum counts as 0, which means none.
    own_cap_bps_ = std::max(bitrate_bps, 0);
    applyCap();
  });
}

void VideoChannel::setSourceFramerate(int framerate) {
  post([this, framerate] {
    WEBRTC_DCHECK_RUN_ON(&thread_);
    if (framerate < 1 || framerate == source_framerate_) {
      return;
    }
    source_framerate_ = framerate;
    if (encoder_) {
      encoder_->setFramerate(source_framerate_);
    }
  });
}

void VideoChannel::sendFrame(scoped_refptr<RTCVideoFrame> frame, bool blank) {
  if (!frame) {
    return;
  }
  if (frames_waiting_.fetch_add(1) >= kMaxWaitingFrames) {
    frames_waiting_.fetch_sub(1);
    return;
  }
  post([this, frame = std::move(frame), blank] {
    WEBRTC_DCHECK_RUN_ON(&thread_);
    // Released before encoding starts, so two more frames can wait while this one is coded.
    frames_waiting_.fetch_sub(1);
    encodeAndSend(frame, blank);
  });
}

void VideoChannel::requestKeyFrame() {
  post([this] {
    WEBRTC_DCHECK_RUN_ON(&thread_);
    key_frame_wanted_ = true;
  });
}

void VideoChannel::collectStats(std::function<void(const VideoChannelStats&)> done) {
  post([this, done = std::move(done)] {
    WEBRTC_DCHECK_RUN_ON(&thread_);
    done(stats());
  });
}

// ---- Channel thread: timing ----

void VideoChannel::applyCap() {
  // The lower of the sender's own maximum and the peer's b=AS, 0 for neither.
  const int remote_cap = parameters_.remote_bandwidth_bps;
  // When one cap is 0 the larger value is the one that is set: 0 and 300000 give 300000, while
  // 500000 and 300000 give 300000. Two zeros give 0.
  rate_.setCap(own_cap_bps_ > 0 && remote_cap > 0 ? std::min(own_cap_bps_, remote_cap)
                                                  : std::max(own_cap_bps_, remote_cap));
}

// Starts the chain of delayed ticks unless one is running; without the flag, each configure would
// add another chain and multiply the reports.
void VideoChannel::keepTicking() {
  if (ticking_) {
    return;
  }
  ticking_ = true;
  next_rtcp_us_ = steadyMicros() + kFirstVideoRtcpDelayUs;
  queue_.postDelayed(
      [this] {
        WEBRTC_DCHECK_RUN_ON(&thread_);
        tick();
      },
      kTickMs);
}

// Each tick posts the next one. When neither direction is active the chain ends, and clearing
// ticking_ lets a later configure start it again.
void VideoChannel::tick() {
  if (!parameters_.sending && !parameters_.receiving) {
    ticking_ = false;
    return;
  }
  const int64_t now_us = steadyMicros();
  askForRepairs(now_us);
  if (now_us >= next_rtcp_us_) {
    sendRtcp(now_us, {});
    // Counted from now rather than from the missed due time, so a delayed thread does not send a
    // burst of reports to catch up.
    next_rtcp_us_ = now_us + kVideoRtcpIntervalUs;
  }
  queue_.postDelayed(
      [this] {
        WEBRTC_DCHECK_RUN_ON(&thread_);
        tick();
      },
      kTickMs);
}

// ---- Channel thread: sending ----

bool VideoChannel::takeKeyFrameRequest(int64_t now_us) {
  // With the last key frame at 5.0 s, a request at 5.4 s stays pending and the first frame from
  // 6.0 s on takes it. Key frames the encoder chose by itself count too, since encodeAndSend
  // records them all. A negative time means none was sent yet.
  if (!key_frame_wanted_) {
    return false;
  }
  if (last_key_frame_us_ >= 0 && now_us - last_key_frame_us_ < kKeyFrameIntervalUs) {
    return false;  // kept for when the second has passed
  }
  key_frame_wanted_ = false;
  return true;
}

void VideoChannel::encodeAndSend(scoped_refptr<RTCVideoFrame> frame, bool blank) {
  if (!parameters_.sending || sink_ == nullptr || !encoder_) {
    return;
  }
  const int64_t now_us = steadyMicros();
  // Asked before any work is done: a refused frame costs no encoding and leaves a pending key
  // frame request in place.
  if (!rate_.admit(now_us)) {
    return;
  }
  // Frames of the library's own class are used as they are; another implementation of the
  // interface has its planes copied into one first.
  scoped_refptr<VideoFrameImpl> picture(dynamic_cast<VideoFrameImpl*>(frame.get()));
  if (!picture) {
    picture =
        VideoFrameImpl::copyOf(frame->width(), frame->height(), frame->DataY(), frame->StrideY(),
                               frame->DataU(), frame->StrideU(), frame->DataV(), frame->StrideV());
    if (!picture) {
      return;
    }
    picture->setTimestampUs(frame->timestamp_us());
  }
  if (blank) {
    // The black picture is kept between frames and made again only when the size changes. It takes
    // the source frame's time, so RTP timestamps run on through a muted stretch.
    if (!black_ || black_->width() != frame->width() || black_->height() != frame->height()) {
      black_ = VideoFrameImpl::make(frame->width(), frame->height());
    }
    if (!black_) {
      return;
    }
    black_->setTimestampUs(frame->timestamp_us());
    picture = black_;
  }
  if (rate_.encoderTargetBps() != encoder_bitrate_bps_) {
    encoder_bitrate_bps_ = rate_.encoderTargetBps();
    encoder_->setBitrate(encoder_bitrate_bps_);
  }
  EncodedFrame encoded;
  const int64_t started_us = steadyMicros();
  if (!encoder_->encode(*picture, takeKeyFrameRequest(now_us), encoded) || encoded.data.empty()) {
    return;
  }
  counters_.total_encode_time_seconds += (steadyMicros() - started_us) / 1e6;
  ++counters_.frames_encoded;
  if (encoded.key) {
    ++counters_.key_frames_encoded;
    last_key_frame_us_ = now_us;
  }
  counters_.sent_frame_width = picture->width();
  counters_.sent_frame_height = picture->height();
  sent_frame_times_.push_back(now_us);
  framesPerSecond(sent_frame_times_, now_us);  // keeps the last second only
  // Microseconds to 90 kHz ticks, multiplied first to keep precision: 2000000 us become 180000
  // ticks. The sum with the random offset wraps at 32 bits, as RTP timestamps do.
  const uint32_t timestamp =
      timestamp_offset_ + static_cast<uint32_t>(picture->timestamp_us() * kClockRate / 1000000);
  const auto payloads = packetizeVideo(encoder_type_, encoded, picture_id_, kMaxPayload);
  // Wraps within 15 bits, from 32767 to 0.
  picture_id_ = static_cast<uint16_t>((picture_id_ + 1) & 0x7fff);
  // All packets of a frame share one timestamp, and only the last carries the marker.
  for (size_t i = 0; i < payloads.size(); ++i) {
    sendMedia(payloads[i], i + 1 == payloads.size(), timestamp, now_us);
  }
  last_rtp_timestamp_ = timestamp;
  last_send_us_ = now_us;
}

void VideoChannel::sendMedia(const std::vector<uint8_t>& payload, bool marker, uint32_t timestamp,
                             int64_t now_us) {
  RtpHeader header;
  header.marker = marker;
  header.payload_type = static_cast<uint8_t>(parameters_.send_codec.payload_type);
  header.sequence_number = sequence_number_++;
  header.timestamp = timestamp;
  header.ssrc = local_ssrc_;
  SentPacket sent;
  writeRtpPacket(header, payload.data(), payload.size(), sent.bytes);
  ++media_packets_;
  // The left-out packet still enters the history and the totals, so the receiver sees a gap and
  // its NACK can fetch the packet. media_packets_ counts first sendings only; resends do not shift
  // the number.
  const bool dropped = drop_packet_ > 0 && media_packets_ == static_cast<uint64_t>(drop_packet_);
  if (!dropped) {
    sink_->sendRtp(sent.bytes.data(), sent.bytes.size());
  }
  rate_.onSent(sent.bytes.size(), now_us);
  counters_.has_sent = true;
  ++counters_.packets_sent;
  counters_.payload_bytes_sent += payload.size();
  counters_.header_bytes_sent += kVideoRtpHeaderBytes;
  // Moved only now, because the lines above still use the bytes and their size.
  history_[header.sequence_number] = std::move(sent);
  history_order_.push_back(header.sequence_number);
  // The 601st packet pushes out the oldest. The deque is needed for that order: the map sorts by
  // number, which is wrong once the number has wrapped.
  if (history_order_.size() > kHistorySize) {
    history_.erase(history_order_.front());
    history_order_.pop_front();
  }
}

// Sends the stored bytes again unchanged, under their first sequence number. Numbers that have
// left the history are ignored.
void VideoChannel::resend(uint16_t sequence, int64_t now_us) {
  auto found = history_.find(sequence);
  if (found == history_.end() || sink_ == nullptr) {
    return;
  }
  SentPacket& packet = found->second;
  if (packet.resent_us >= 0 && now_us - packet.resent_us < kMinResendIntervalUs) {
    return;
  }
  packet.resent_us = now_us;
  sink_->sendRtp(packet.bytes.data(), packet.bytes.size());
  rate_.onSent(packet.bytes.size(), now_us);
  // As a browser counts them: the sent totals include retransmissions.
  const size_t payload_bytes = packet.bytes.size() - kVideoRtpHeaderBytes;
  ++counters_.packets_sent;
  counters_.payload_bytes_sent += payload_bytes;
  counters_.header_bytes_sent += kVideoRtpHeaderBytes;
  ++counters_.retransmitted_packets_sent;
  counters_.retransmitted_bytes_sent += payload_bytes;
}

// ---- Channel thread: receiving ----

const VideoCodecParameters* VideoChannel::receiveCodec(int payload_type) const {
  // The pointer leads into parameters_, so it must not be kept beyond the current task: the next
  // configure replaces the list.
  for (const VideoCodecParameters& codec : parameters_.receive_codecs) {
    if (codec.payload_type == payload_type) {
      return &codec;
    }
  }
  return nullptr;
}

// Holds on to one SSRC at a time. Another one is refused while the current source's last packet is
// less than 2 s old, and takes over after that.
bool VideoChannel::acceptSource(uint32_t ssrc, int64_t arrival_us) {
  if (has_remote_ssrc_ && ssrc != counters_.remote_ssrc) {
    if (arrival_us - last_remote_packet_us_ < kSourceTimeoutUs) {
      return false;  // a second source at once: the first one stays
    }
    has_remote_ssrc_ = false;
    // Partial frames, missing numbers and reference pictures belong to the old stream and would
    // spoil the new one.
    assembler_ = FrameAssembler();
    nacks_ = NackTracker();
    decoders_.clear();
  }
  if (!has_remote_ssrc_) {
    has_remote_ssrc_ = true;
    counters_.remote_ssrc = ssrc;
    receive_statistics_ = std::make_unique<ReceiveStatistics>(kClockRate);
    // Starts the stall clock at the first packet; otherwise askForRepairs could see a stall at
    // once.
    last_progress_us_ = arrival_us;
  }
  last_remote_packet_us_ = arrival_us;
  return true;
}

void VideoChannel::handleRtp(std::vector<uint8_t> bytes, int64_t arrival_us) {
  RtpHeader header;
  const bool parsed = parameters_.receiving && parseRtpHeader(bytes.data(), bytes.size(), header);
  // The payload type is checked before the source, so a packet of an unknown type can neither
  // claim the channel nor keep the current source alive.
  const VideoCodecParameters* codec = parsed ? receiveCodec(header.payload_type) : nullptr;
  if (codec == nullptr || !acceptSource(header.ssrc, arrival_us)) {
    ++counters_.packets_discarded;
    return;
  }
  if (!counters_.has_received) {
    counters_.has_received = true;
    observer_->onFirstPacketReceived();
    // Seeds both values from the first packet, so its own delta below is 0.
    highest_sequence_ = header.sequence_number;
    last_sequence_ = header.sequence_number;
  }
  counters_.receive_payload_type = header.payload_type;
  receive_statistics_->onPacket(header.sequence_number, header.timestamp, arrival_us,
                                header.payload_size, header.payload_offset);
  const int64_t sequence =
      unwrapSequence(header.sequence_number, last_sequence_, highest_sequence_);
  // Only a newer packet moves the reference. A late one keeps its lower extended number and fills
  // its gap.
  if (sequence > highest_sequence_) {
    highest_sequence_ = sequence;
    last_sequence_ = header.sequence_number;
  }
  if (!nacks_.onPacket(sequence)) {
    key_frame_needed_ = true;
  }
  FrameAssembler::Packet packet;
  packet.sequence = sequence;
  packet.timestamp = header.timestamp;
  packet.marker = header.marker;
  packet.payload_type = header.payload_type;
  const uint8_t* payload = bytes.data() + header.payload_offset;
  // A malformed payload still takes its place, so that its frame fails whole.
  packet.malformed = !inspectVideoPayload(codec->type, payload, header.payload_size, packet.info);
  if (packet.malformed) {
    ++counters_.packets_discarded;
  }
  // The packet becomes its payload in place: no copy per packet.
  bytes.resize(header.payload_offset + header.payload_size);
  // The resize cut off whatever follows the payload, and this removes the header in front.
  // `payload` is no longer valid from here on, which is why the inspection comes earlier.
  bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(header.payload_offset));
  packet.payload = std::move(bytes);
  assembler_.insert(std::move(packet));
  decodeReadyFrames(arrival_us);
}

void VideoChannel::decodeReadyFrames(int64_t now_us) {
  // One late packet can complete a frame that others were waiting behind, so several may come out.
  // A frame that then fails to decode still counts as progress.
  while (auto frame = assembler_.pop()) {
    last_progress_us_ = now_us;
    decodeFrame(*frame, now_us);
  }
}

void VideoChannel::dropFrame() {
  // Later frames may be predicted from the lost one, so a key frame is wanted until some frame
  // decodes again.
  ++counters_.frames_dropped;
  key_frame_needed_ = true;
}

VideoDecoder* VideoChannel::decoderFor(const VideoCodecParameters& codec) {
  // The lookup inserts an empty entry for a new payload type, which is filled here. The decoder
  // then stays, as it holds the pictures later frames refer to.
  auto& decoder = decoders_[codec.payload_type];
  if (!decoder) {
    decoder = codec.type == VideoCodecType::kVp8 ? createVp8Decoder()
                                                 : createH264Decoder(codec.profile_level_id);
  }
  return decoder.get();
}

void VideoChannel::decodeFrame(const FrameAssembler::Frame& frame, int64_t now_us) {
  // Looked up again because a configure may have removed the codec since the packets were
  // inserted.
  const VideoCodecParameters* codec = receiveCodec(frame.payload_type);
  const bool too_large =
      frame.width > VideoFrameImpl::kMaxSide || frame.height > VideoFrameImpl::kMaxSide;
  std::vector<const std::vector<uint8_t>*> payloads;
  for (const auto& payload : frame.payloads) {
    payloads.push_back(&payload);
  }
  std::vector<uint8_t> coded;
  if (codec == nullptr || frame.malformed || too_large ||
      !assembleVideoFrame(codec->type, payloads, coded)) {
    dropFrame();
    return;
  }
  scoped_refptr<VideoFrameImpl> decoded;
  switch (decoderFor(*codec)->decode(coded.data(), coded.size(), decoded)) {
    // No picture but no error either: nothing is counted and no key frame is asked for.
    case VideoDecoder::Result::kNoFrame:
      return;
    case VideoDecoder::Result::kError:
      dropFrame();
      return;
    case VideoDecoder::Result::kFrame:
      break;
  }
  key_frame_needed_ = false;
  ++counters_.frames_decoded;
  if (frame.key) {
    ++counters_.key_frames_decoded;
  }
  counters_.frame_width = decoded->width();
  counters_.frame_height = decoded->height();
  decoded_frame_times_.push_back(now_us);
  framesPerSecond(decoded_frame_times_, now_us);  // keeps the last second only
  observer_->onDecodedFrame(decoded);
}

void VideoChannel::askForRepairs(int64_t now_us) {
  if (!has_remote_ssrc_) {
    return;
  }
  std::vector<uint8_t> feedback;
  bool gave_up = false;
  // Called even when the peer takes no NACK, because gave_up can still lead to a key frame
  // request.
  const std::vector<uint16_t> missing = nacks_.due(now_us, gave_up);
  if (!missing.empty() && parameters_.nack) {
    appendNack(local_ssrc_, counters_.remote_ssrc, missing, feedback);
    ++counters_.nacks_sent;
  }
  // An empty assembler is mere silence, not a stall. With packets waiting and the last frame taken
  // out at 1.0 s, this turns true just after 1.3 s.
  const bool stalled = !assembler_.empty() && now_us - last_progress_us_ > kStallUs;
  if (gave_up || stalled) {
    key_frame_needed_ = true;
  }
  const bool may_ask =
      last_key_request_us_ < 0 || now_us - last_key_request_us_ >= kKeyRequestIntervalUs;
  // PLI is preferred to FIR. The need stays set after asking, so the request repeats every 500 ms
  // until decodeFrame clears it. If the peer takes neither, nothing is sent and the need remains.
  if (key_frame_needed_ && may_ask) {
    if (parameters_.picture_loss) {
      appendPictureLoss(local_ssrc_, counters_.remote_ssrc, feedback);
      ++counters_.plis_sent;
      last_key_request_us_ = now_us;
    } else if (parameters_.full_intra_request) {
      appendFullIntraRequest(local_ssrc_, counters_.remote_ssrc, fir_sequence_++, feedback);
      ++counters_.firs_sent;
      last_key_request_us_ = now_us;
    }
  }
  if (!feedback.empty()) {
    sendRtcp(now_us, feedback);
  }
}

// ---- Channel thread: RTCP ----

void VideoChannel::handleRtcp(const std::vector<uint8_t>& packet, int64_t arrival_us,
                              uint64_t arrival_ntp) {
  RtcpCompound compound;
  if (!parseRtcpCompound(packet.data(), packet.size(), compound)) {
    return;
  }
  // Only the source being received may set the times that our report blocks echo back.
  if (compound.has_sender_info && has_remote_ssrc_ &&
      compound.sender_ssrc == counters_.remote_ssrc) {
    receive_statistics_->onSenderReport(compound.sender_info.ntp_time, arrival_ntp);
  }
  for (const ReportBlock& block : compound.report_blocks) {
    if (block.source_ssrc == local_ssrc_) {
      handleReportBlock(block, arrival_ntp);
    }
  }
  RtcpFeedback feedback;
  // The same bytes are parsed a second time for feedback. If that fails, the reports handled above
  // still stand.
  if (!parseRtcpFeedback(packet.data(), packet.size(), local_ssrc_, feedback)) {
    return;
  }
  if (!feedback.nacked.empty()) {
    ++counters_.nacks_received;
  }
  for (uint16_t sequence : feedback.nacked) {
    resend(sequence, arrival_us);
  }
  if (feedback.picture_loss) {
    ++counters_.plis_received;
    key_frame_wanted_ = true;
  }
  if (feedback.full_intra_request) {
    ++counters_.firs_received;
    key_frame_wanted_ = true;
  }
}

void VideoChannel::handleReportBlock(const ReportBlock& block, uint64_t arrival_ntp) {
  rate_.onLossReport(block.fraction_lost);
  counters_.has_remote_report = true;
  // The field is a fraction of 256: 64 means a quarter of the packets were lost.
  counters_.remote_fraction_lost = block.fraction_lost / 256.0;
  counters_.remote_packets_lost = block.cumulative_lost;
  counters_.remote_jitter_seconds = static_cast<double>(block.jitter) / kClockRate;
  // Zero means the peer has not had a sender report from us, so there is nothing to measure.
  // Otherwise the unsigned subtraction stays right when compact time wraps: arrival 131072, report
  // 65536 and delay 32768 leave 32768, which is 0.5 s.
  if (block.last_sender_report != 0) {
    // RFC 3550 6.4.1: arrival - LSR - DLSR, in 1/65536 s.
    const uint32_t round_trip =
        compactNtp(arrival_ntp) - block.last_sender_report - block.delay_since_last_sender_report;
    counters_.round_trip_time_seconds = round_trip / 65536.0;
  }
}

void VideoChannel::sendRtcp(int64_t now_us, const std::vector<uint8_t>& feedback) {
  if (sink_ == nullptr) {
    return;
  }
  std::vector<ReportBlock> blocks;
  if (has_remote_ssrc_ && receive_statistics_ && receive_statistics_->hasPackets()) {
    blocks.push_back(receive_statistics_->makeReportBlock(counters_.remote_ssrc, ntpNow()));
  }
  std::vector<uint8_t> compound;
  // A sender report needs something already sent to describe; before that, or once sending has
  // stopped, a receiver report goes out.
  if (counters_.has_sent && parameters_.sending) {
    SenderInfo info;
    info.ntp_time = ntpNow();
    // Carries the last frame's timestamp forward to now, so that it names the same instant as
    // ntp_time: 200 ms after the last send adds 18000 ticks.
    info.rtp_timestamp = last_rtp_timestamp_ +
                         static_cast<uint32_t>((now_us - last_send_us_) * kClockRate / 1000000);
    info.packet_count = static_cast<uint32_t>(counters_.packets_sent);
    info.octet_count = static_cast<uint32_t>(counters_.payload_bytes_sent);
    appendSenderReport(local_ssrc_, info, blocks, compound);
  } else {
    appendReceiverReport(local_ssrc_, blocks, compound);
  }
  appendSdesCname(local_ssrc_, cname_, compound);
  // Feedback goes last, since a compound packet has to begin with a report (RFC 3550 6.1).
  compound.insert(compound.end(), feedback.begin(), feedback.end());
  sink_->sendRtcp(compound.data(), compound.size());
}

VideoChannelStats VideoChannel::stats() const {
  VideoChannelStats stats = counters_;
  const int64_t now_us = steadyMicros();
  stats.send_payload_type = parameters_.sending ? parameters_.send_codec.payload_type : -1;
  stats.target_bitrate_bps = rate_.encoderTargetBps();
  // Copies, because framesPerSecond trims what it is given and this method is const. Counting
  // against the present time lets the rates fall to 0 once frames stop.
  auto sent_times = sent_frame_times_;
  auto decoded_times = decoded_frame_times_;
  stats.sent_frames_per_second = framesPerSecond(sent_times, now_us);
  stats.frames_per_second = framesPerSecond(decoded_times, now_us);
  // Null until the first source is accepted, and made anew for each source, so these totals cover
  // the current source only.
  if (receive_statistics_) {
    stats.packets_received = receive_statistics_->packetsReceived();
    stats.payload_bytes_received = receive_statistics_->payloadBytes();
    stats.header_bytes_received = receive_statistics_->headerBytes();
    stats.packets_lost = receive_statistics_->packetsLost();
    stats.jitter_seconds = receive_statistics_->jitterSeconds();
  }
  return stats;
}

}  // namespace libwebrtc
