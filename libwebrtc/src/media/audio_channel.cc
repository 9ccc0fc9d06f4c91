/*
 * Runs both directions of one audio stream over RTP. Delivered packets are copied into a locked
 * inbox; receiveFrame empties it on the worker thread, updates statistics and decoder, then pulls
 * one frame from the jitter buffer. sendFrame brings audio to the encoder's rate and emits encoded
 * audio or a DTMF event through sendPacket, which numbers both in one sequence. configure must
 * supply a codec and a sink before media goes out. Even a channel that only sends needs regular
 * receiveFrame calls, since draining the inbox also handles RTCP and starts the timer processRtcp
 * waits for.
 */
#include "media/audio_channel.h"

#include <algorithm>

#include "base/random_numbers.h"
#include "rtp/dtmf_event.h"
#include "rtp/ntp_time.h"
#include "rtp/rtp_packet.h"

namespace libwebrtc {

namespace {

constexpr size_t kMaxQueuedPackets = 1000;  // 20 s of 20 ms packets
constexpr size_t kMaxPayloadSize = 1500;
constexpr size_t kRtpHeaderSize = 12;
constexpr int64_t kFirstRtcpDelayUs = 1000000;
constexpr int64_t kRtcpIntervalUs = 5000000;
// The first reports that carry a report block come a second apart, so the
// peer learns of its stream, and a round-trip time is known, within two
// seconds of the first packets (ICE checks may hold those back a while).
constexpr int kFastRtcpReports = 2;
// In units of 1/65536 s, so a result down to about 61 microseconds below zero still counts as a
// round trip of zero.
constexpr int32_t kRoundTripTolerance = -4;

// The argument counts only reports that carried a report block. At 0 or 1 the wait is 1 s; from 2
// on it is 2.5 s plus a random part below 5 s, so it falls between 2.5 and 7.5 s.
int64_t nextRtcpInterval(int reports_with_blocks) {
  if (reports_with_blocks < kFastRtcpReports) {
    return kFirstRtcpDelayUs;
  }
  // RFC 3550 6.3.1: randomised between half and one and a half intervals,
  // so that the reports of many streams do not synchronise.
  return kRtcpIntervalUs / 2 + static_cast<int64_t>(randomUint32() % kRtcpIntervalUs);
}

}  // namespace

// The sequence number and timestamp start at random values, as RFC 3550 recommends. The payload
// buffer gets its full size here because the encoder writes straight into it.
AudioChannel::AudioChannel(uint32_t local_ssrc, std::string cname, AudioChannelObserver* observer,
                           DtmfSource* dtmf_source)
    : local_ssrc_(local_ssrc),
      cname_(std::move(cname)),
      observer_(observer),
      dtmf_source_(dtmf_source),
      payload_(kMaxPayloadSize),
      sequence_number_(static_cast<uint16_t>(randomUint32())),
      timestamp_(randomUint32()) {}

AudioChannel::~AudioChannel() = default;

void AudioChannel::deliverRtp(const uint8_t* data, size_t size, int64_t arrival_us) {
  queue(data, size, arrival_us, false);
}

void AudioChannel::deliverRtcp(const uint8_t* data, size_t size, int64_t arrival_us) {
  queue(data, size, arrival_us, true);
}

// Copies the bytes before locking, which keeps the lock short and frees the caller's buffer on
// return. RTCP is stamped with NTP time here, not when it is handled, because its wait in the
// inbox would otherwise be added to the round trip.
void AudioChannel::queue(const uint8_t* data, size_t size, int64_t arrival_us, bool rtcp) {
  QueuedPacket packet{std::vector<uint8_t>(data, data + size), arrival_us, rtcp,
                      rtcp ? ntpNow() : 0};
  MutexLock lock(inbox_mutex_);
  // A full inbox refuses the newest packet and keeps the older ones, which bounds memory if the
  // worker stops draining it.
  if (inbox_.size() >= kMaxQueuedPackets) {
    ++inbox_overflows_;
    return;
  }
  inbox_.push_back(std::move(packet));
}

void AudioChannel::configure(const AudioChannelParameters& parameters, RtpPacketSink* sink) {
  WEBRTC_DCHECK_RUN_ON(&worker_);
  // A change of payload type alone keeps the encoder and its state; a new codec name or bitrate
  // replaces it.
  const bool new_encoder = !encoder_ || parameters.send_codec.name != parameters_.send_codec.name ||
                           parameters.send_bitrate_bps != parameters_.send_bitrate_bps;
  parameters_ = parameters;
  sink_ = sink;
  if (new_encoder && !parameters_.send_codec.name.empty()) {
    encoder_ = createAudioEncoder(parameters_.send_codec.name, parameters_.send_bitrate_bps);
    // sendFrame checks a resampler only for its input rate, so it must go here in case the new
    // encoder runs at another output rate. Samples left over at the old rate go with it.
    send_resampler_.reset();
    send_samples_.clear();
  }
  // A decoder whose payload type the new parameters no longer receive goes;
  // the next packet picks its successor.
  if (decoder_ && !receiveCodec(decoder_codec_.payload_type)) {
    // The buffer was built on *decoder_, so it is destroyed before the decoder.
    jitter_buffer_.reset();
    decoder_.reset();
    decoder_codec_ = AudioCodecParameters();
  }
}

int AudioChannel::sendRate() const {
  WEBRTC_DCHECK_RUN_ON(&worker_);
  return encoder_ ? encoder_->sampleRate() : 8000;
}

// The result points into parameters_ and is valid only until the next configure. Null means the
// payload type was not negotiated for audio.
const AudioCodecParameters* AudioChannel::receiveCodec(int payload_type) const {
  for (const auto& codec : parameters_.receive_codecs) {
    if (codec.payload_type == payload_type) {
      return &codec;
    }
  }
  return nullptr;
}

bool AudioChannel::isTelephoneEvent(int payload_type) const {
  const auto& types = parameters_.receive_telephone_event_payload_types;
  return std::find(types.begin(), types.end(), payload_type) != types.end();
}

// Takes the whole inbox in one swap, so parsing and observer callbacks run without the lock and do
// not hold up delivering threads. The two vectors trade places, which lets their storage be
// reused.
void AudioChannel::drainInbox(int64_t now_us) {
  draining_.clear();
  {
    MutexLock lock(inbox_mutex_);
    draining_.swap(inbox_);
  }
  for (const QueuedPacket& packet : draining_) {
    if (packet.rtcp) {
      handleRtcp(packet);
    } else {
      handleRtp(packet.bytes, packet.arrival_us);
    }
  }
  // Arms the RTCP timer once, at the first drain after something was sent or accepted; processRtcp
  // sets the later times. If that drain runs at 3 s, the first report is due at 4 s.
  if (next_rtcp_us_ == 0 && (packets_sent_ > 0 || receive_statistics_)) {
    next_rtcp_us_ = now_us + nextRtcpInterval(rtcp_reports_with_blocks_);
  }
}

void AudioChannel::switchDecoder(const AudioCodecParameters& codec) {
  jitter_buffer_.reset();
  decoder_ = createAudioDecoder(codec.name);
  decoder_codec_ = codec;
  // Without a decoder there is no buffer either, and receiveFrame falls back to silence. At 48000
  // Hz the buffer works in frames of 960 samples.
  if (decoder_) {
    jitter_buffer_ =
        std::make_unique<JitterBuffer>(*decoder_, decoder_->sampleRate() * kFrameMs / 1000);
  }
}

void AudioChannel::handleRtp(const std::vector<uint8_t>& packet, int64_t arrival_us) {
  RtpHeader header;
  if (!parameters_.receiving || !parseRtpHeader(packet.data(), packet.size(), header)) {
    ++unknown_payload_packets_;
    return;
  }
  // Telephone events are told apart first because they have no audio codec; the null pointer is
  // safe to carry on only because the event path returns before the decoder is chosen.
  const bool dtmf = isTelephoneEvent(header.payload_type);
  const AudioCodecParameters* codec = dtmf ? nullptr : receiveCodec(header.payload_type);
  if (!dtmf && !codec) {
    ++unknown_payload_packets_;
    return;
  }
  if (!has_remote_ssrc_ || header.ssrc != remote_ssrc_) {
    // A new source: its numbering starts afresh.
    has_remote_ssrc_ = true;
    remote_ssrc_ = header.ssrc;
    // An event can be the first packet of a source and brings no codec, so its clock rate is taken
    // from the first receive codec, or 8000 Hz if there is none.
    const int clock_rate = codec ? codec->clock_rate
                                 : (parameters_.receive_codecs.empty()
                                        ? 8000
                                        : parameters_.receive_codecs.front().clock_rate);
    receive_statistics_ = std::make_unique<ReceiveStatistics>(clock_rate);
    // Buffered packets carry timestamps of the old source, which cannot be ordered against those
    // of the new one.
    if (jitter_buffer_) {
      jitter_buffer_->reset();
    }
  }
  // Events are counted before the DTMF path returns, because they share the sequence numbers of
  // the audio; leaving them out would show up as loss.
  receive_statistics_->onPacket(header.sequence_number, header.timestamp, arrival_us,
                                header.payload_size, header.payload_offset);
  last_receive_payload_type_ = header.payload_type;
  if (!first_packet_seen_) {
    first_packet_seen_ = true;
    observer_->onFirstPacketReceived();
  }
  const uint8_t* payload = packet.data() + header.payload_offset;
  if (dtmf) {
    const int code = dtmf_detector_.onPacket(header.timestamp, payload, header.payload_size);
    // One event spans several packets, so a negative result means this packet starts nothing new
    // to count or report.
    if (code >= 0) {
      ++dtmf_events_received_;
      observer_->onDtmfReceived(code);
    }
    return;
  }
  // The peer may switch between negotiated codecs at any packet, so the payload type is compared
  // each time. A decoder that could not be created is tried again here.
  if (decoder_codec_.payload_type != header.payload_type || !decoder_) {
    switchDecoder(*codec);
  }
  if (jitter_buffer_) {
    jitter_buffer_->insert(header.timestamp,
                           std::vector<uint8_t>(payload, payload + header.payload_size),
                           arrival_us / 1000);
  }
}

void AudioChannel::handleRtcp(const QueuedPacket& packet) {
  RtcpCompound compound;
  if (!parseRtcpCompound(packet.bytes.data(), packet.bytes.size(), compound)) {
    ++rtcp_packets_dropped_;
    return;
  }
  // Only the source being received matters: its report time and our arrival time feed the block
  // sent back, from which that peer works out its own round trip.
  if (compound.has_sender_info && receive_statistics_ && compound.sender_ssrc == remote_ssrc_) {
    receive_statistics_->onSenderReport(compound.sender_info.ntp_time, packet.arrival_ntp);
  }
  for (const ReportBlock& block : compound.report_blocks) {
    if (block.source_ssrc != local_ssrc_) {
      continue;
    }
    has_remote_report_ = true;
    remote_report_ = block;
    // Zero means the peer has had no sender report from us yet, so no round trip can be computed.
    // Its loss and jitter figures were already stored above.
    if (block.last_sender_report == 0) {
      continue;
    }
    // RFC 3550 6.4.1: arrival - LSR - DLSR, in 1/65536 s. The three values
    // are truncated, so a round trip near zero may come out a unit or two
    // below; anything further below is a clock step, not a measurement.
    const auto rtt =
        static_cast<int32_t>(compactNtp(packet.arrival_ntp) - block.last_sender_report -
                             block.delay_since_last_sender_report);
    // A difference of 6554 gives about 0.1 s, -3 is recorded as 0, and -5 is skipped so that the
    // previous value stays.
    if (rtt >= kRoundTripTolerance) {
      round_trip_time_ = std::max(rtt, 0) / 65536.0;
      total_round_trip_time_ += round_trip_time_;
      ++round_trip_time_measurements_;
    }
  }
}

int AudioChannel::receiveFrame(int64_t now_us, std::vector<int16_t>& samples) {
  WEBRTC_DCHECK_RUN_ON(&worker_);
  // Draining comes first, so packets that arrived since the last call can still affect this frame.
  // It may also switch the decoder, so the rate must be read afterwards and the caller must use
  // the one returned.
  drainInbox(now_us);
  if (!jitter_buffer_) {
    samples.assign(static_cast<size_t>(sendRate() * kFrameMs / 1000), 0);
    return sendRate();
  }
  samples.resize(static_cast<size_t>(decoder_->sampleRate() * kFrameMs / 1000));
  jitter_buffer_->pull(samples.data(), now_us / 1000);
  return decoder_->sampleRate();
}

void AudioChannel::sendFrame(const int16_t* samples, int sample_rate, int64_t now_us) {
  WEBRTC_DCHECK_RUN_ON(&worker_);
  if (!parameters_.sending || !encoder_ || sink_ == nullptr) {
    return;
  }
  // Kept for sendPacket, which records it as the send time that sender reports count from.
  now_us_ = now_us;
  const auto frame = static_cast<size_t>(sendRate() * kFrameMs / 1000);
  if (samples == nullptr) {
    send_samples_.assign(frame, 0);
  } else if (sample_rate != sendRate()) {
    // A new input rate needs a new filter, and samples left from the old one are dropped with it.
    if (!send_resampler_ || send_resampler_->inputRate() != sample_rate) {
      send_resampler_ = std::make_unique<Resampler>(sample_rate, sendRate());
      send_samples_.clear();
    }
    send_resampler_->process(samples, static_cast<size_t>(sample_rate * kFrameMs / 1000),
                             send_samples_);
    if (send_samples_.size() < frame) {
      // The filter's first frames come out short: lead in with silence.
      send_samples_.insert(send_samples_.begin(), frame - send_samples_.size(), 0);
    }
  } else {
    send_samples_.assign(samples, samples + frame);
  }
  DtmfSource::Step step;
  // Without a negotiated event payload type the source is not asked, so its pacer does not
  // advance.
  if (dtmf_source_ != nullptr && parameters_.send_telephone_event_payload_type >= 0) {
    step = dtmf_source_->nextDtmfStep(kFrameMs);
  }
  if (step.sending_event) {
    sendDtmf(step);
  } else {
    sendEncoded(send_samples_.data(), frame);
  }
  // Removes just the frame that was used, also when an event took its place, so any surplus from
  // the resampler leads the next frame.
  send_samples_.erase(send_samples_.begin(),
                      send_samples_.begin() + static_cast<std::ptrdiff_t>(frame));
  // Advances even if the encoder produced nothing or an event replaced the audio, so RTP time
  // keeps pace with the frames: 160 a frame at 8000 Hz, 960 at 48000 Hz.
  timestamp_ += static_cast<uint32_t>(frame);
}

void AudioChannel::sendEncoded(const int16_t* samples, size_t count) {
  const size_t size = encoder_->encode(samples, count, payload_.data(), payload_.size());
  // An empty result uses no sequence number, so the receiver does not take the pause for loss. The
  // marker is set only if this is the channel's first packet.
  if (size > 0) {
    sendPacket(packets_sent_ == 0, parameters_.send_codec.payload_type, timestamp_, payload_.data(),
               size);
  }
}

void AudioChannel::sendDtmf(const DtmfSource::Step& step) {
  if (step.first) {
    dtmf_timestamp_ = timestamp_;  // every packet of the event carries its start
  }
  DtmfEvent event;
  event.code = static_cast<uint8_t>(step.code);
  event.end = step.last;
  const int64_t duration =
      static_cast<int64_t>(step.elapsed_ms) * parameters_.send_telephone_event_clock_rate / 1000;
  // The field has 16 bits, and the bound keeps a larger value from wrapping to a short duration.
  // At 8000 Hz, 100 ms gives 800.
  event.duration = static_cast<uint16_t>(std::min<int64_t>(duration, 0xFFFF));
  uint8_t payload[DtmfEvent::kSize];
  event.write(payload);
  // RFC 4733 2.5.1.4: the end packet goes three times.
  const int copies = step.last ? 3 : 1;
  // Each copy takes its own sequence number but the same timestamp, so the receiver can recognise
  // the repeats. Only the first packet of an event has the marker.
  for (int i = 0; i < copies; ++i) {
    sendPacket(step.first && i == 0, parameters_.send_telephone_event_payload_type, dtmf_timestamp_,
               payload, sizeof(payload));
  }
}

void AudioChannel::sendPacket(bool marker, int payload_type, uint32_t timestamp,
                              const uint8_t* payload, size_t size) {
  RtpHeader header;
  header.marker = marker;
  header.payload_type = static_cast<uint8_t>(payload_type);
  header.sequence_number = sequence_number_++;
  header.timestamp = timestamp;
  header.ssrc = local_ssrc_;
  writeRtpPacket(header, payload, size, packet_);
  sink_->sendRtp(packet_.data(), packet_.size());
  ++packets_sent_;
  payload_bytes_sent_ += size;
  // Stores the running clock, not the packet's own timestamp, since a DTMF packet carries the
  // start of its event and would set the sender report's time back.
  last_rtp_timestamp_sent_ = timestamp_;
  last_send_us_ = now_us_;
}

// Does nothing until drainInbox has armed the timer, and sends at most one compound packet a call.
void AudioChannel::processRtcp(int64_t now_us, uint64_t now_ntp) {
  WEBRTC_DCHECK_RUN_ON(&worker_);
  if (sink_ == nullptr || next_rtcp_us_ == 0 || now_us < next_rtcp_us_) {
    return;
  }
  std::vector<ReportBlock> blocks;
  if (receive_statistics_ && receive_statistics_->hasPackets()) {
    blocks.push_back(receive_statistics_->makeReportBlock(remote_ssrc_, now_ntp));
  }
  std::vector<uint8_t> compound;
  if (packets_sent_ > 0) {
    // The peer uses this pair to map RTP time to NTP time, so both must mean the same instant. At
    // 48000 Hz, 10 ms after the last packet, 480 is added to its clock value.
    SenderInfo info;
    info.ntp_time = now_ntp;
    // The RTP time of this instant on the sent stream's clock.
    info.rtp_timestamp = last_rtp_timestamp_sent_ +
                         static_cast<uint32_t>((now_us - last_send_us_) * sendRate() / 1000000);
    // The counters here have 64 bits and the RTCP fields 32, so the reported values wrap.
    info.packet_count = static_cast<uint32_t>(packets_sent_);
    info.octet_count = static_cast<uint32_t>(payload_bytes_sent_);
    appendSenderReport(local_ssrc_, info, blocks, compound);
  } else {
    appendReceiverReport(local_ssrc_, blocks, compound);
  }
  appendSdesCname(local_ssrc_, cname_, compound);
  sink_->sendRtcp(compound.data(), compound.size());
  // Counted before the next wait is chosen: the first report with a block is followed by 1 s, the
  // second by the long random interval. Reports without a block do not use up the fast ones.
  if (!blocks.empty()) {
    ++rtcp_reports_with_blocks_;
  }
  next_rtcp_us_ = now_us + nextRtcpInterval(rtcp_reports_with_blocks_);
}

void AudioChannel::sendGoodbye() {
  WEBRTC_DCHECK_RUN_ON(&worker_);
  // A channel that neither sent nor accepted anything is unknown to the peer and has nothing to
  // end.
  if (sink_ == nullptr || (packets_sent_ == 0 && !receive_statistics_)) {
    return;
  }
  std::vector<uint8_t> compound;
  // RFC 3550 wants a compound packet to begin with a report, so an empty receiver report leads
  // even if the channel has sent media.
  appendReceiverReport(local_ssrc_, {}, compound);
  appendSdesCname(local_ssrc_, cname_, compound);
  appendBye(local_ssrc_, compound);
  sink_->sendRtcp(compound.data(), compound.size());
}

AudioChannelStats AudioChannel::stats() const {
  WEBRTC_DCHECK_RUN_ON(&worker_);
  AudioChannelStats stats;
  stats.local_ssrc = local_ssrc_;
  stats.remote_ssrc = remote_ssrc_;
  stats.has_sent = packets_sent_ > 0;
  stats.send_payload_type = parameters_.send_codec.payload_type;
  stats.packets_sent = packets_sent_;
  stats.payload_bytes_sent = payload_bytes_sent_;
  // Packets are written with the fixed 12-byte header, so the total follows from the count.
  stats.header_bytes_sent = packets_sent_ * kRtpHeaderSize;
  stats.target_bitrate_bps =
      parameters_.send_codec.name == "opus" ? parameters_.send_bitrate_bps : sendRate() * 8;
  stats.has_received = receive_statistics_ != nullptr;
  // The decoder's type is preferred, so a DTMF packet arriving last does not hide the audio codec
  // in use.
  stats.receive_payload_type = decoder_ ? decoder_codec_.payload_type : last_receive_payload_type_;
  if (receive_statistics_) {
    stats.packets_received = receive_statistics_->packetsReceived();
    stats.payload_bytes_received = receive_statistics_->payloadBytes();
    stats.header_bytes_received = receive_statistics_->headerBytes();
    stats.packets_lost = receive_statistics_->packetsLost();
    stats.jitter_seconds = receive_statistics_->jitterSeconds();
  }
  stats.packets_discarded = unknown_payload_packets_;
  if (jitter_buffer_) {
    // The buffer exists only together with its decoder, which makes the division by the decoder's
    // rate below valid.
    const JitterBuffer::Statistics& buffer = jitter_buffer_->statistics();
    stats.packets_discarded += buffer.discarded_packets;
    stats.samples_received = buffer.emitted_samples;
    stats.samples_duration_seconds =
        static_cast<double>(buffer.emitted_samples) / decoder_->sampleRate();
    stats.concealed_samples = buffer.concealed_samples;
    stats.jitter_buffer_delay_seconds = buffer.delay_seconds_sum;
    stats.jitter_buffer_emitted = buffer.delayed_samples;
    stats.jitter_buffer_minimum_delay_seconds = buffer.target_seconds_sum;
  }
  stats.dtmf_events_received = dtmf_events_received_;
  stats.has_remote_report = has_remote_report_;
  // RTCP gives the fraction in 1/256 steps, so 64 becomes 0.25.
  stats.remote_fraction_lost = remote_report_.fraction_lost / 256.0;
  stats.remote_packets_lost = remote_report_.cumulative_lost;
  // The peer reports jitter in RTP clock units of our stream: 160 at 8000 Hz is 0.02 s.
  stats.remote_jitter_seconds =
      sendRate() > 0 ? static_cast<double>(remote_report_.jitter) / sendRate() : 0.0;
  stats.round_trip_time_seconds = round_trip_time_;
  stats.total_round_trip_time_seconds = total_round_trip_time_;
  stats.round_trip_time_measurements = round_trip_time_measurements_;
  {
    // Only inbox_overflows_ needs the lock, as delivering threads raise it; the other counters
    // belong to the worker.
    MutexLock lock(inbox_mutex_);
    stats.rtcp_packets_dropped = rtcp_packets_dropped_ + inbox_overflows_;
  }
  return stats;
}

}  // namespace libwebrtc
