/*
 * Collects the counters of one statistics request and turns them into a flat list of reports. The
 * add methods of StatsCollection store an entry, the set methods fill in channel counters later
 * from other threads, and a mutex guards the lists. The destructor moves everything into a task on
 * the signalling thread, where buildStatsReports runs and the callback gets the result. Reports
 * refer to one another by string ids made from mids, SSRCs and payload types, so an id's format
 * must change in all the places that build it.
 */
#include "stats/peerconnection_stats.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <utility>

#include "base/ref_counted_object.h"
#include "stats/media_stats_impl.h"
#include "stats/video_stats_reports.h"

namespace libwebrtc {

namespace {

using Reports = std::vector<scoped_refptr<MediaRTCStats>>;

// Wall-clock time, not a monotonic clock, so two readings can go backwards if the system time is
// adjusted.
int64_t nowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The id of the transport report, which streams, codecs and candidates name as their transportId:
// mid "0" gives "T0".
std::string transportId(const std::string& mid) {
  return "T" + mid;
}

// Payload type 111 on transport "0" gives "COT0_111". The transport's mid is used rather than the
// section's own, so sections bundled on one transport share a codec report.
std::string codecId(const std::string& transport_mid, int payload_type) {
  return "COT" + transport_mid + "_" + std::to_string(payload_type);
}

// The codec a description gives a payload type, null for none.
const sdp::Codec* codecOf(const StatsCollection::Audio& audio, int payload_type) {
  // The remote description wins when both describe the payload type; the local one is the
  // fallback. The pointer refers into `audio`.
  if (const sdp::Codec* codec = audio.remote.findCodec(payload_type)) {
    return codec;
  }
  return audio.local.findCodec(payload_type);
}

void addCodecReport(const StatsCollection::Audio& audio, int payload_type, int64_t now,
                    std::set<std::string>& written, Reports& reports) {
  const sdp::Codec* codec = codecOf(audio, payload_type);
  const std::string id = codecId(audio.transport_mid, payload_type);
  // The null test must come first: an id is marked as written only when a codec was found, so a
  // later section on the same transport can still supply it. A second section using the same
  // payload type stops here, leaving one report per id.
  if (codec == nullptr || !written.insert(id).second) {
    return;
  }
  auto report = makeRefCounted<MediaStatsImpl>(id, "codec", now);
  // The casts select the add() overload and with it the member type; a plain int would be tagged
  // kInt32.
  report->add("transportId", transportId(audio.transport_mid))
      .add("payloadType", static_cast<uint32_t>(payload_type))
      .add("mimeType", "audio/" + codec->name)
      .add("clockRate", static_cast<uint32_t>(codec->clock_rate))
      .add("channels", static_cast<uint32_t>(codec->channels));
  if (!codec->fmtp.empty()) {
    report->add("sdpFmtpLine", codec->fmtp);
  }
  reports.push_back(report);
}

void addOutbound(const StatsCollection::Audio& audio, int64_t now, Reports& reports) {
  const AudioChannelStats& stats = audio.stats;
  // SSRC 1234 on transport "0" gives "OT0A1234". addRemoteInbound rebuilds this string for its
  // localId, so the two must match.
  auto report = makeRefCounted<MediaStatsImpl>(
      "OT" + audio.transport_mid + "A" + std::to_string(stats.local_ssrc), "outbound-rtp", now);
  // The retransmission, send-delay and NACK members are constants, not taken from `stats`, and so
  // is "active".
  report->add("ssrc", stats.local_ssrc)
      .add("kind", "audio")
      .add("mediaType", "audio")
      .add("transportId", transportId(audio.transport_mid))
      .add("codecId", codecId(audio.transport_mid, stats.send_payload_type))
      .add("mid", audio.mid)
      .add("packetsSent", stats.packets_sent)
      .add("bytesSent", stats.payload_bytes_sent)
      .add("headerBytesSent", stats.header_bytes_sent)
      .add("retransmittedPacketsSent", static_cast<uint64_t>(0))
      .add("retransmittedBytesSent", static_cast<uint64_t>(0))
      .add("targetBitrate", static_cast<double>(stats.target_bitrate_bps))
      .add("totalPacketSendDelay", 0.0)
      .add("nackCount", static_cast<uint32_t>(0))
      .add("active", true);
  // buildStatsReports tests the same flag before calling addRemoteInbound, so the id is given only
  // when that report is written too.
  if (stats.has_remote_report) {
    report->add("remoteId", "RIA" + std::to_string(stats.local_ssrc));
  }
  reports.push_back(report);
}

void addInbound(const StatsCollection::Audio& audio, int64_t now, Reports& reports) {
  const AudioChannelStats& stats = audio.stats;
  auto report = makeRefCounted<MediaStatsImpl>(
      "IT" + audio.transport_mid + "A" + std::to_string(stats.remote_ssrc), "inbound-rtp", now);
  report->add("ssrc", stats.remote_ssrc)
      .add("kind", "audio")
      .add("mediaType", "audio")
      .add("transportId", transportId(audio.transport_mid));
  // A negative payload type means none is known. Leaving the member out avoids an id such as
  // "COT0_-1", for which no codec report is made.
  if (stats.receive_payload_type >= 0) {
    report->add("codecId", codecId(audio.transport_mid, stats.receive_payload_type));
  }
  report->add("mid", audio.mid)
      .add("jitter", stats.jitter_seconds)
      .add("packetsLost", stats.packets_lost)
      .add("packetsReceived", stats.packets_received)
      .add("packetsDiscarded", stats.packets_discarded)
      .add("bytesReceived", stats.payload_bytes_received)
      .add("headerBytesReceived", stats.header_bytes_received)
      .add("totalSamplesReceived", stats.samples_received)
      .add("totalSamplesDuration", stats.samples_duration_seconds)
      .add("concealedSamples", stats.concealed_samples)
      .add("jitterBufferDelay", stats.jitter_buffer_delay_seconds)
      .add("jitterBufferEmittedCount", stats.jitter_buffer_emitted)
      .add("jitterBufferMinimumDelay", stats.jitter_buffer_minimum_delay_seconds);
  reports.push_back(report);
}

void addRemoteInbound(const StatsCollection::Audio& audio, int64_t now, Reports& reports) {
  const AudioChannelStats& stats = audio.stats;
  // The id has no transport part; it must equal the remoteId written by addOutbound.
  auto report = makeRefCounted<MediaStatsImpl>("RIA" + std::to_string(stats.local_ssrc),
                                               "remote-inbound-rtp", now);
  // The SSRC is the local one, because this report describes our own outgoing stream with the loss
  // and jitter the far end reported.
  report->add("ssrc", stats.local_ssrc)
      .add("kind", "audio")
      .add("mediaType", "audio")
      .add("transportId", transportId(audio.transport_mid))
      .add("codecId", codecId(audio.transport_mid, stats.send_payload_type))
      .add("localId", "OT" + audio.transport_mid + "A" + std::to_string(stats.local_ssrc))
      .add("jitter", stats.remote_jitter_seconds)
      .add("packetsLost", stats.remote_packets_lost)
      .add("fractionLost", stats.remote_fraction_lost);
  // Without a measurement the members are omitted, so a reader does not mistake zero for a real
  // round trip.
  if (stats.round_trip_time_measurements > 0) {
    report->add("roundTripTime", stats.round_trip_time_seconds)
        .add("totalRoundTripTime", stats.total_round_trip_time_seconds)
        .add("roundTripTimeMeasurements", stats.round_trip_time_measurements);
  }
  reports.push_back(report);
}

void addCandidate(const std::string& id, const char* type, const StatsCollection::Transport& t,
                  const std::string& address, const std::string& candidate_type, int64_t now,
                  Reports& reports) {
  // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:5000"
  // splits into "[::1]" and 5000. Without a colon the whole text becomes the host and the port is
  // 0.
  const size_t colon = address.rfind(':');
  std::string host = address.substr(0, colon);
  // Strips the brackets around an IPv6 host, "[::1]" to "::1". The size test keeps size() - 2 from
  // wrapping.
  if (host.size() >= 2 && host.front() == '[') {
    host = host.substr(1, host.size() - 2);
  }
  auto report = makeRefCounted<MediaStatsImpl>(id, type, now);
  // The protocol is a constant, and an empty candidate type is reported as "host".
  report->add("transportId", transportId(t.mid))
      .add("address", host)
      .add("port", static_cast<int32_t>(
                       colon == std::string::npos ? 0 : std::atoi(address.c_str() + colon + 1)))
      .add("protocol", "udp")
      .add("candidateType", candidate_type.empty() ? "host" : candidate_type);
  reports.push_back(report);
}

void addTransportReports(const StatsCollection::Transport& t, double round_trip_time, int64_t now,
                         Reports& reports) {
  const MediaTransportStats& stats = t.stats;
  const std::string pair_id = "CP" + t.mid;
  // Both addresses must be known. This one flag controls the candidate and pair reports as well as
  // the selectedCandidatePairId below, so the transport does not name a pair that was not written.
  const bool selected = !stats.local_address.empty() && !stats.remote_address.empty();
  if (selected) {
    addCandidate("I" + t.mid + "L", "local-candidate", t, stats.local_address,
                 stats.local_candidate_type, now, reports);
    addCandidate("I" + t.mid + "R", "remote-candidate", t, stats.remote_address,
                 stats.remote_candidate_type, now, reports);
    auto pair = makeRefCounted<MediaStatsImpl>(pair_id, "candidate-pair", now);
    // State and nomination are constants that follow from the pair being the selected one. The
    // counters are those of the whole transport, the same values as in the transport report.
    pair->add("transportId", transportId(t.mid))
        .add("localCandidateId", "I" + t.mid + "L")
        .add("remoteCandidateId", "I" + t.mid + "R")
        .add("state", "succeeded")
        .add("nominated", true)
        .add("packetsSent", stats.packets_sent)
        .add("packetsReceived", stats.packets_received)
        .add("bytesSent", stats.bytes_sent)
        .add("bytesReceived", stats.bytes_received);
    // Zero is the starting value in buildStatsReports and means that no round trip was measured.
    if (round_trip_time > 0.0) {
      pair->add("currentRoundTripTime", round_trip_time);
    }
    reports.push_back(pair);
  }
  // Written even when no pair is selected, because other reports refer to this id. An empty DTLS
  // state is reported as "new".
  auto report = makeRefCounted<MediaStatsImpl>(transportId(t.mid), "transport", now);
  report->add("packetsSent", stats.packets_sent)
      .add("packetsReceived", stats.packets_received)
      .add("bytesSent", stats.bytes_sent)
      .add("bytesReceived", stats.bytes_received)
      .add("packetsDropped", stats.packets_dropped)
      .add("dtlsState", stats.dtls_state.empty() ? "new" : stats.dtls_state);
  if (selected) {
    report->add("selectedCandidatePairId", pair_id);
  }
  if (!stats.srtp_cipher.empty()) {
    report->add("srtpCipher", stats.srtp_cipher);
  }
  reports.push_back(report);
}

}  // namespace

// The callback sits behind a shared pointer so that the task posted by the destructor can keep it
// after the collection is gone.
StatsCollection::StatsCollection(std::shared_ptr<TaskQueue> signaling_thread,
                                 OnStatsCollectorSuccess success)
    : signaling_thread_(std::move(signaling_thread)),
      success_(std::make_shared<OnStatsCollectorSuccess>(std::move(success))) {}

StatsCollection::~StatsCollection() {
  MutexLock lock(mutex_);
  // The task owns everything it uses and does not capture `this`, since the members are destroyed
  // before or while it runs. Moving the lists avoids copying the descriptions in them.
  signaling_thread_->post([success = success_, transports = std::move(transports_),
                           audio = std::move(audio_), video = std::move(video_)] {
    const Reports reports = buildStatsReports(transports, audio, video);
    (*success)(reports);
  });
}

void StatsCollection::addTransport(const std::string& mid, const MediaTransportStats& stats) {
  MutexLock lock(mutex_);
  transports_.push_back({mid, stats});
}

size_t StatsCollection::addAudio(const std::string& mid, const std::string& transport_mid,
                                 const sdp::MediaDescription& local,
                                 const sdp::MediaDescription& remote) {
  MutexLock lock(mutex_);
  audio_.push_back({mid, transport_mid, local, remote, AudioChannelStats()});
  // The slot is an index because it stays valid when later additions reallocate the vector, which
  // a reference would not. Entries are only appended, so the index keeps its meaning.
  return audio_.size() - 1;
}

void StatsCollection::setAudioStats(size_t slot, const AudioChannelStats& stats) {
  MutexLock lock(mutex_);
  // The slot must come from addAudio on this same collection; it is not checked against the size.
  // If this call does not happen, the entry keeps its default counters.
  audio_[slot].stats = stats;
}

size_t StatsCollection::addVideo(const std::string& mid, const std::string& transport_mid,
                                 const sdp::MediaDescription& local,
                                 const sdp::MediaDescription& remote) {
  MutexLock lock(mutex_);
  video_.push_back({mid, transport_mid, local, remote, VideoChannelStats()});
  // Video slots are counted apart from audio ones, so slot 0 can exist in both lists and must go
  // to the matching setter.
  return video_.size() - 1;
}

void StatsCollection::setVideoStats(size_t slot, const VideoChannelStats& stats) {
  MutexLock lock(mutex_);
  video_[slot].stats = stats;
}

std::vector<scoped_refptr<MediaRTCStats>> buildStatsReports(
    const std::vector<StatsCollection::Transport>& transports,
    const std::vector<StatsCollection::Audio>& audio,
    const std::vector<StatsCollection::Video>& video) {
  // Read once, so the reports built here from audio and transports carry the same timestamp.
  const int64_t now = nowMicros();
  Reports reports;
  // Ids already written, shared by the audio and video passes so that a codec report is not
  // repeated.
  std::set<std::string> codecs;
  for (const auto& entry : audio) {
    if (entry.stats.send_payload_type >= 0) {
      addCodecReport(entry, entry.stats.send_payload_type, now, codecs, reports);
    }
    // A receive payload type alone is not enough: the inbound report that would name the codec is
    // written only once something was received.
    if (entry.stats.has_received && entry.stats.receive_payload_type >= 0) {
      addCodecReport(entry, entry.stats.receive_payload_type, now, codecs, reports);
    }
  }
  addVideoCodecReports(video, now, codecs, reports);
  double round_trip_time = 0.0;
  for (const auto& entry : audio) {
    if (entry.stats.send_payload_type >= 0) {
      addOutbound(entry, now, reports);
    }
    if (entry.stats.has_received) {
      addInbound(entry, now, reports);
    }
    if (entry.stats.has_remote_report) {
      addRemoteInbound(entry, now, reports);
    }
    // Keeps the largest round trip among the audio entries, which is then given to each transport:
    // 0.02 and 0.05 seconds yield 0.05 for all of them. This is why the audio loop must finish
    // before the transports are written.
    round_trip_time = std::max(round_trip_time, entry.stats.round_trip_time_seconds);
  }
  addVideoStreamReports(video, now, reports);
  for (const auto& transport : transports) {
    addTransportReports(transport, round_trip_time, now, reports);
  }
  return reports;
}

}  // namespace libwebrtc
